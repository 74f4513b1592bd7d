// The structure checks of qvkdefine: isotope masses, linearity, the point
// group with its detection and re-orientation, the isotope point group and
// the summary of the structure.
#include "define/qvk_pgroup.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "define/qvk_define_io.h"
#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_dalton.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_prog_ctrl.h"
#include "qcfiles/qvk_rdalmol.h"
#include "qcfiles/qvk_tm_coord.h"
#include "qcfiles/qvk_turbomole.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_pointgroup.h"

namespace qvk {

namespace {

// An unsupported group name ends the run.
void require_supported(std::string_view group, int& pgcheck) {
  pgcheck = -1;
  checkpg(pg3(group), pgcheck);
  if (pgcheck != 1) {
    serror(define_routine, 2, "  Unknown point-group: " + pg3(group));
  }
}

// The input file of the program, for the messages.
std::string input_name(const control_rec& c) {
  switch (c.progno) {
    case 1: return c.tm_ctrl ? c.tm_ctrl->coordfile : "coord";
    case 2: return c.dal_ctrl ? c.dal_ctrl->molfile : "molecule.mol";
    case 3: return c.gauss_ctrl ? c.gauss_ctrl->molfile : "gaussian.com";
    case 4: return c.adf_ctrl ? c.adf_ctrl->molfile : "adf.in";
    case 5: return c.molp_ctrl ? c.molp_ctrl->molfile : "molpro.in";
    default: return "the program input";
  }
}

// The rotational symmetry number the thermochemistry of qvk takes for a
// run in `group`: that of its character table, for a linear molecule 2
// when the group's name holds "h" and 1 otherwise.
int symmetry_number(const molecule_t& molecule, const std::string& group) {
  if (testlin(molecule)) return group.find('h') != std::string::npos ? 2 : 1;
  char_table_rec table;
  create_char_table(table, group);
  const int sigma = table.symnum;
  destroy_char_table(table);
  return sigma;
}

// A run kept in the lower group `used` while `higher` is found after a
// re-orientation: its entropy and G are computed with the symmetry number
// of `used`, and the note says by how much they differ from those of
// `higher` (R ln(sigma_higher / sigma_used) in S, T times that in G).
void symmetry_number_note(const molecule_t& molecule, const control_rec& c, const std::string& used,
                          const std::string& higher) {
  const int s_used = symmetry_number(molecule, used), s_higher = symmetry_number(molecule, higher);
  if (s_used <= 0 || s_higher <= s_used) return;
  const double ds = r_gas * std::log(static_cast<double>(s_higher) / s_used);  // [J/(mol K)]
  auto num = [](std::string_view format, fitem v) {
    std::string f = fwrite(format, {v});
    f.pop_back();
    return f.substr(std::min(f.find_first_not_of(' '), f.size()));
  };
  serror(define_routine, 0,
         "The thermochemistry of qvk then uses the symmetry number of " + trimmed(used) + " (" +
             std::to_string(s_used) + "),##not that of " + trimmed(higher) + " (" + std::to_string(s_higher) +
             "): the entropy is higher by R ln(" + std::to_string(s_higher) + "/" + std::to_string(s_used) + ") = " +
             num("(F12.2)", ds) + " J/(mol K)##and G lower by " + num("(F12.2)", c.temp * ds * 0.001) +
             " kJ/mol at " + num("(F12.2)", c.temp) + " K than in " + trimmed(higher) + ".");
}

}  // namespace

std::string pg3(std::string_view group) { return fixed_width(group, 3); }

void detect_point_group(define_run& r, bool keep_path) {
  control_rec& c = r.ctrl;
  get_point_grp(r.molecule, pg_tolerance, atom_equal, r.ref_pg);
  molecule_t turned = r.molecule;
  get_rpoint_grp(turned, pg_tolerance, atom_equal, r.work_pg);
  const std::string ref = pg3(r.ref_pg), work = pg3(r.work_pg);
  say();
  say("Automatic point-group check yields: " + work);
  if (ref == work) {
    // The structure stays as the input gives it (the search may have moved
    // it to its centre of mass).
    c.symmetry = trimmed(ref);
    return;
  }

  // Only inputs that qvk and the single points read back after this run
  // take the new orientation; the others keep their own and its group, so
  // the slaves and the analysis agree on one frame.
  const bool rewrite = c.progno == 1 || c.progno == 2 || (c.progno == 4 && !keep_path);
  if (!rewrite) {
    serror(define_routine, 0,
           "The point group " + trimmed(work) + " is found only after a re-orientation of##the structure. " +
               input_name(c) + " is not rewritten, so the point group##of the given orientation, " + trimmed(ref) +
               ", is used. A re-oriented input##would allow the higher point group " + trimmed(work) + ".");
    c.symmetry = trimmed(ref);
    symmetry_number_note(r.molecule, c, ref, work);
    return;
  }

  r.molecule = turned;
  say();
  begin_changes();
  switch (c.progno) {
    case 1: place_tm_coord(*c.tm_ctrl, &r.molecule); break;
    case 2:
      bfile(c.dal_ctrl->molfile);
      // Generated from Turbomole files, molecule.mol is written with the
      // single-point inputs; the user's own is rewritten now.
      if (c.dal_ctrl->daltoninput) rewrite_dal_mol(r.molecule, define_routine);
      break;
    default:
      bfile(c.adf_ctrl->molfile);  // adf.in takes the atoms when it is adjusted
      break;
  }
  serror(define_routine, 0,
         "Note that a coordinate transformation was necessary to verify##this point group. A define run is "
         "mandatory to get new MOs !");
  c.symmetry = trimmed(work);
}

void group_does_not_fit(define_run& r, bool keep_path) {
  const control_rec& c = r.ctrl;
  print_molecule(r.molecule);
  say();
  say("Point-group " + pg3(c.symmetry) + " does not fit to coordinates.");
  say("(Turbomole standard orientation is assumed !)");
  // A Dalton molecule file without symmetry generators keeps its group.
  int status = 0;
  if (c.progno == 2) test_dal_sym(status);
  if (status != -1) detect_point_group(r, keep_path);
}

void structure_checks(define_run& r) {
  control_rec& c = r.ctrl;

  // Isotope masses.
  setisomass(r.molecule, r.selatom.empty() ? nullptr : &r.selatom, r.massatom);

  // Linear molecules use the highest groups with a table.
  if (testlin(r.molecule)) {
    const std::string g = pg3(c.symmetry);
    if (g == "c6v") {
      serror(define_routine, -1, "Found linear molecule. Symmetry ## is set to C4v to use the full symmetry.");
      c.symmetry = "c4v";
    } else if (g == "d6h") {
      serror(define_routine, -1, "Found linear molecule. Symmetry ## is set to D4h to use the full symmetry.");
      c.symmetry = "d4h";
    } else {
      serror(define_routine, -1,
             "Found linear molecule. Set symmetry ## to C4v or D4h, resp., to use the full symmetry.");
    }
  }

  require_supported(c.symmetry, r.pgcheck);

  if (!is_point_grp(r.molecule, pg_tolerance, atom_equal, pg3(c.symmetry))) group_does_not_fit(r, false);

  if (pg3(c.isosym) != "def") {
    require_supported(c.isosym, r.pgcheck);
    if (!is_point_grp(r.molecule, pg_tolerance, isotope_equal, pg3(c.isosym))) {
      get_point_grp(r.molecule, pg_tolerance, isotope_equal, r.work_pg);
      say();
      say("Point-group " + pg3(c.isosym) + " does not fit to coordinates");
      say("if different isotopes are taken into account.");
      say("Automatic point-group check yields: " + pg3(r.work_pg));
      c.isosym = "def";
    }
  }

  say();
  fput(std::cout, "('  Symmetry     : ',a3)", {pg3(c.symmetry)});
  if (pg3(c.isosym) != "def") fput(std::cout, "('  Symmetry with selected isotopes    : ',a3)", {pg3(c.isosym)});
  fput(std::cout, "('  No. of atoms : ',i3)", {static_cast<int>(r.molecule.size())});
  say();
  print_molecule(r.molecule);
}

}  // namespace qvk
