// The set-up of the full analysis: the symmetry objects of $symmetry (step
// lengths, principal axes, character table, unique atoms and distortions,
// displacement representation, projection operators, rebuilt redundant
// gradients), the Hessian (differences, completion, symmetry check with a
// new restart file, symmetrisation, mass weighting) and the point group of
// an isotopomer, which replaces the group-dependent objects before the
// normal-mode analysis.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "analysis/qvk_hessian.h"
#include "analysis/qvk_main.h"
#include "analysis/qvk_main_state.h"
#include "analysis/qvk_norm_modes.h"
#include "control/qvk_restart.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "symmetry/qvk_character.h"
#include "symmetry/qvk_irred_atoms.h"
#include "symmetry/qvk_irred_dist.h"
#include "symmetry/qvk_pointgroup.h"
#include "symmetry/qvk_projection.h"
#include "symmetry/qvk_representation.h"
#include "symmetry/qvk_symmat.h"

namespace qvk {

namespace {

// Representation, characters, reduction and projection operators of the
// current character table.
void build_group_objects(qvk_run& r) {
  stdout_also_to_report copy(*r.report);
  create_representation_for_vib(r.representation, r.molecule, r.char_table);
  create_character(r.representation, r.character);
  create_irreps(r.character, r.irreps, r.char_table);
  create_proj_op(r.representation, r.char_table, r.proj_op);
}

// The steps whose flag the check set from done to 0, numbered as in the
// restart file (with dummy atoms, `file_atoms` gives each kept atom's
// number there), runs of three or more written as ranges: "5-8, 13-16".
std::string reopened_steps(const std::vector<int>& before, const std::vector<int>& after, int nd,
                           const std::vector<int>& file_atoms) {
  std::vector<int> steps;
  for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
    if (before[i] == 0 || after[i] != 0) continue;
    const int s = static_cast<int>(i);  // 0-based step in memory
    const int q = s / nd, k = s % nd;   // coordinate (0-based) and its step
    const int a = q / 3, c = q % 3;     // atom (0-based) and component
    const int fa = file_atoms.empty() ? a + 1 : file_atoms[static_cast<std::size_t>(a)];
    steps.push_back((3 * (fa - 1) + c) * nd + k + 1);
  }
  std::sort(steps.begin(), steps.end());
  std::string text;
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t j = i;
    while (j + 1 < steps.size() && steps[j + 1] == steps[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    if (j - i >= 2) {
      text += std::to_string(steps[i]) + "-" + std::to_string(steps[j]);
      i = j + 1;
    } else {
      text += std::to_string(steps[i]);
      ++i;
    }
  }
  return text;
}

}  // namespace

int reopened_end(const qvk_run& r) {
  const std::string file(trim_both(r.ctrl.restartfile));
  if (r.dummies_present) {
    say_fatal("the Hessian is not symmetric: steps " + r.bad_steps + " of " + file +
              " are bad, but with dummy atoms qvk writes no new restart file, so nothing was reopened; set their "
              "flags to 0 by hand and run qvkdc again");
    return 1;
  }
  say_fatal("the Hessian is not symmetric: steps " + r.bad_steps + " are reopened in " + file +
            " (the old file kept as " + r.restart_backup + "); run qvkdc again to compute them");
  return reopened_status;
}

void symmetry_setup(qvk_run& r) {
  std::ostream& os = *r.report;
  const int nstep = r.nd();

  r.distortion.resize(r.ncart);
  r.distortion.fill(r.ctrl.cstep);

  {
    molecule_t work = r.molecule;  // the molecule keeps the orientation the operation codes refer to
    hauptax_trans(work, r.molekel, false);
  }
  // A moment counts as zero only relative to the others, as in the
  // projection of translations and rotations: 5 for a linear molecule.  This
  // count decides linearity for the whole analysis (qvk_run::linear): a
  // molecule a few 1e-4 bohr off its line is linear, as its modes are.
  r.ntrarot = count_transrot(r.molekel.p_inertia);

  {
    stdout_also_to_report copy(os);
    create_char_table(r.char_table, padded(r.ctrl.symmetry, 3));
  }
  check_geometry(r.molecule, r.char_table, atom_equal, &os);

  {
    stdout_also_to_report copy(os);
    create_irred_atoms(r.molecule, r.char_table, r.atom_index, r.symm_index, r.irred_atom_index, r.nirred);
  }
  if (r.ctrl.print_irred_at) print_irred_atoms(r.atom_index, r.symm_index, r.irred_atom_index, r.nirred, &os);

  if (r.ctrl.maxsym) {
    stdout_also_to_report copy(os);
    create_irred_dist(r.molecule, r.char_table, r.dist_index, r.dsymm_index, r.irred_dist_index, r.nirred_dist,
                      r.nirred, r.irred_atom_index, nstep, r.distortion, r.ctrl.print_irred_dist, &os);
  }

  build_group_objects(r);

  if (r.ctrl.print_symmetry) {
    print_char_table(r.char_table, &os);
    {
      farray<std::string> table;
      create_product_table(r.char_table, table);
      print_product_table(r.char_table, table, &os);
    }
    lput(os);
    lput(os, {"Symmetry elements"});
    lput(os, {"-----------------"});
    for (int k = 1; k <= r.char_table.nsymel; ++k) {
      const std::string code = padded(r.char_table.symel(k), 7);
      printdmat(symel_mat(code), &os, code, "F10.5");
    }
    print_character(r.character, r.char_table, &os);
    print_irreps(r.irreps, r.char_table, &os);
  }

  if (r.ctrl.maxsym)
    create_red_grad(r.gradients, r.dist_index, r.dsymm_index, r.nirred, r.irred_atom_index, nstep, r.representation);
}

void hessian_stage(qvk_run& r) {
  std::ostream& os = *r.report;

  if (r.ctrl.dtype == "fward" || r.ctrl.dtype == "bward") {
    const std::string msg = padded("Type of derivatives used for Hessian: " + padded(r.ctrl.dtype, 5) +
                                       "##DO NOT USE THIS TYPE OF DERIVATIVES IN##PRODUCTION CALCULATIONS",
                                   132);
    serror("qvk", 0, msg, &os);
    serror("qvk", 0, msg);
    create_hessian_xyz_fb(r.hessian_xyz, r.gradients, r.distortion, r.ctrl.dtype);
  } else {
    create_hessian_xyz(r.hessian_xyz, r.gradients, r.distortion);
  }

  expand_hessian(r.hessian_xyz, r.representation, r.symm_index);
  const std::vector<int> flags_read = r.istepfl;
  check_hessian(r.hessian_xyz, r.ctrl, r.symm_index, r.atom_index, r.istepfl, r.unsym_hessian, &os);
  symmetrize_hessian(r.hessian_xyz, r.representation);
  if (r.unsym_hessian) r.bad_steps = reopened_steps(flags_read, r.istepfl, r.nd(), r.file_atoms);

  if (r.unsym_hessian) {
    if (r.dummies_present) {
      // The data in memory lack the dummy atoms and no longer fit the file.
      serror("qvk", -1,
             "QVK is not yet able to write new restart files##if dummies are present. "
             "The restart file has to be changed manually.",
             &os);
    } else {
      r.restart_backup = backup_restart(r.ctrl.restartfile, &os);
      write_restart(r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten, r.istepfl, r.nvmach, r.ctrl, &os);
    }
  }
  std::vector<int>().swap(r.istepfl);
  std::vector<std::string>().swap(r.nvmach);

  if (r.ctrl.print_hessian) printdmat(r.hessian_xyz, &os, "cartesian hessian");

  balance_hessian(r.hessian_xyz);
  r.hessian_m.resize(r.ncart, r.ncart);
  hessian_mass_weighting(r.hessian_xyz, r.hessian_m, r.molecule);
}

void isotopomer_symmetry(qvk_run& r) {
  std::ostream& os = *r.report;

  const bool isotopes = std::any_of(r.molecule.begin(), r.molecule.end(), [](const atom_rec& a) { return a.isomass; });
  if (padded(r.ctrl.isosym, 3) != "def" || isotopes) {
    if (padded(r.ctrl.isosym, 3) == "def") {
      std::string name;
      get_point_grp(r.molecule, pg_tolerance, isotope_equal, name);
      name = padded(name, 3);
      r.ctrl.isosym = name.substr(0, name.find_last_not_of(' ') + 1);
    }
    const std::string equals(55, '=');
    lput(os);
    fput(os, "(A)", {equals});
    fput(os, "(A)", {equals});
    fput(os, "(' ALL FOLLOWING RESULTS WERE OBTAINED USING ',a3,' SYMMETRY')", {padded(r.ctrl.isosym, 3)});
    fput(os, "(A)", {equals});
    fput(os, "(A)", {equals});
    lput(os);

    destroy_proj_op(r.proj_op);
    destroy_representation(r.representation);
    r.character.clear();
    r.irreps.clear();
    destroy_char_table(r.char_table);
    {
      stdout_also_to_report copy(os);
      create_char_table(r.char_table, padded(r.ctrl.isosym, 3));
    }
    build_group_objects(r);
  }

  // The rotational symmetry number counts the proper rotations of the
  // isotopomer itself, wherever its axes lie: CH3D made from methane in the
  // frame of Td keeps its C3 axis along a body diagonal, where the detection
  // in the given orientation (which the modes need) finds only c1.  A copy is
  // turned, so the molecule keeps the orientation of the operation codes.
  if (isotopes) {
    molecule_t copy = r.molecule;
    std::string name;
    get_rpoint_grp(copy, pg_tolerance, isotope_equal, name);
    name = padded(name, 3);
    char_table_rec own;
    {
      stdout_also_to_report copy_out(os);
      create_char_table(own, name);
    }
    r.isotopomer_group = name;
    r.isotopomer_symnum = own.symnum;
    destroy_char_table(own);
  }

  if (r.linear()) serror("qvk", -1, "Found linear molecule.", &os);

  lput(os);
  fput(os, "(' Identifying translational and rotation normal modes')");
  fput(os, "(' ---------------------------------------------------')");
}

}  // namespace qvk
