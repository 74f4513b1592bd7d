// isomenu: isotope masses of single atoms and the point group of the
// isotope-substituted molecule (isosym).  Masses change in the atoms of the
// molecule; the control-file writer turns every flagged atom into a
// $changemass line.  Every symmetry test here compares element, position
// (pg_tolerance) and mass (isotope_equal).
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"
#include "define/qvk_pgroup.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_keyline.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_pointgroup.h"

namespace qvk {

namespace {

constexpr double min_mass = 1.0;  // [amu] smallest mass a user may give

bool isotopes_set(const molecule_t& molecule, const std::vector<int>& selatom) {
  if (!selatom.empty()) return true;
  for (const auto& a : molecule)
    if (a.isomass) return true;
  return false;
}

bool fits(const molecule_t& molecule, std::string_view group) {
  return is_point_grp(molecule, pg_tolerance, isotope_equal, pg3(group));
}

// The group the substituted molecule shows; the two lines that say the
// chosen one does not fit; the choice falls back to the automatic one.
void reject_group(control_rec& ctrl, const molecule_t& molecule, std::string_view group, std::string& work_pg) {
  get_point_grp(molecule, pg_tolerance, isotope_equal, work_pg);
  say();
  say("Point-group " + pg3(group) + " does not fit to coordinates.");
  say("Automatic point-group check yields: " + pg3(work_pg));
  ctrl.isosym = "def";
}

void page(control_rec& ctrl, const molecule_t& molecule, bool set, std::string& work_pg) {
  say();
  say();
  say(" Isotope menu");
  say();
  say(" If no isotopes are specified, masses of the most");
  say(" abundant (for naturally occuring elements) or most");
  say(" stable (for synthetical elements) isotopes will ");
  say(" be used to calculate the spectra.");
  say();
  if (set) {
    const bool user = pg3(ctrl.isosym) != "def";
    if (user)
      work_pg = trimmed(ctrl.isosym);
    else
      get_point_grp(molecule, pg_tolerance, isotope_equal, work_pg);
    const std::string stars(51, '*');
    say(stars);
    say(" WARNING! The choice of isotopes may change the");
    say(" molecular symmetry. QVK will therefore perform");
    fput(std::cout, "(a,a5,a)", {"  the calculations in ", pg3(work_pg), " symmetry. "});
    if (user) say(" THIS POINT-GROUP HAS BEEN SELECTED BY THE USER.");
    say(" If you want to use another symmetry, then choose ");
    say(" command >sy<");
    say(stars);
    say();
  }
  say(" You may choose one of the following commands:");
  say("   >atom No.<       : specify an isotope for the selected atom");
  say("   p                : print molecule information");
  say("   d                : default settings");
  if (set) say("   sy >sym<         : set molecular symmetry to sym");
  say("   >return<         : quit this menu");
  say();
}

// The isotopes of atom n (1-based) and the choice of one, or of any mass
// of at least 1 amu.
void isotope_dialogue(atom_rec& atom, int n) {
  if (atom.symbol == "Q") {
    say();
    say(" You selected a dummy atom. I don't think ");
    say(" you really want to change its mass ...  ");
    return;
  }
  const int z = atom.nucl_charge;
  for (;;) {
    say();
    fput(std::cout, "(a,i5)", {" Select mass number = number of nucleons for atom No. ", n});
    say();
    say(" The following isotopes are available:");
    say();
    say(" isotope:             atomic mass [amu]:");
    for (int a = 1; a <= 3 * z; ++a) {
      const double m = fiso_mass(z, a);
      if (m > 1.0) fput(std::cout, "(2x,a,i3,a,i3,a,1x,a2,5x,f16.8)", {"(", a, ",", z, ")", fixed_width(atom.symbol, 2), m});
    }
    say();
    say(" You may choose one of the following commands:");
    say("   >atomic mass No.< : select isotope");
    say("   m <mass>          : select another atomic mass [amu]");
    say("   >return<          : go back to the main menu");
    say();

    const std::string line = left_adjusted(read_answer());
    // A mass number: the line is one whole number.
    int a = 0;
    if (typed_int(line, a) == typed::ok && first_word(line).size() == trimmed(line).size() && fiso_mass(z, a) > 1.0) {
      atom.mass = fiso_mass(z, a);
      atom.isomass = true;
      return;
    }
    if (!line.empty() && line[0] == 'm') {
      const std::string_view arg = argument_after(line, 1);
      double v = 0.0;
      switch (typed_real(arg, v)) {
        case typed::missing:
          say_apart("No <mass> given for atomic mass! Try again!");
          continue;
        case typed::bad:
          not_a_number(arg);
          return;
        case typed::ok:
          if (!(v >= min_mass)) {
            serror(define_routine, 0, "Value for atomic mass is critically small!");
          } else if (fits_control(ctrl_field::mass, v, "The mass")) {
            atom.mass = v;
            atom.isomass = true;
          }
          return;
      }
    }
    if (!is_blank_line(line)) say(" Unknown command");
    return;
  }
}

}  // namespace

void isomenu(control_rec& ctrl, molecule_t& molecule, std::vector<int>& selatom, std::vector<double>& massatom,
             std::string& work_pg, int& pgcheck) {
  const int natoms = static_cast<int>(molecule.size());
  for (;;) {
    const bool set = isotopes_set(molecule, selatom);
    page(ctrl, molecule, set, work_pg);
    const std::string line = left_adjusted(read_answer());
    // An atom number: the line is one whole number.
    int n = 0;
    const bool number = typed_int(line, n) == typed::ok && first_word(line).size() == trimmed(line).size();

    if (word_is(line, "sy ", 3)) {
      if (!set) {
        say(" Unknown command");
      } else if (trimmed(line).size() > 3) {
        std::string group = fixed_width(columns_from(line, 4), 3);
        lower(group);
        pgcheck = -1;
        checkpg(group, pgcheck);
        if (pgcheck == 1) {
          if (fits(molecule, group))
            ctrl.isosym = trimmed(group);
          else
            reject_group(ctrl, molecule, group, work_pg);
        } else {
          serror(define_routine, 0, "  Unknown point-group: " + group);
        }
      }
    } else if (!line.empty() && line[0] == 'p') {
      print_molecule(molecule);
    } else if (!line.empty() && line[0] == 'd') {
      say_apart(" Setting default values for atomic masses.");
      for (auto& a : molecule) {
        a.mass = find_mass(a.nucl_charge);
        a.isomass = false;
      }
      ctrl.isosym = "def";
      selatom.clear();
      massatom.clear();
    } else if (number && n >= 1 && n <= natoms) {
      isotope_dialogue(molecule[static_cast<std::size_t>(n - 1)], n);
    } else if (number) {
      say_apart(" No such atom in this molecule.");
    } else if (is_blank_line(line)) {
      // A user group that the masses no longer fit falls back to the
      // automatic one, and the page is shown once more.
      if (pg3(ctrl.isosym) == "def" || fits(molecule, ctrl.isosym)) break;
      reject_group(ctrl, molecule, ctrl.isosym, work_pg);
    } else {
      say(" Unknown command");
    }
  }

  bool flagged = false;
  for (const auto& a : molecule) flagged = flagged || a.isomass;
  if (pg3(ctrl.isosym) == "def" && flagged) {
    get_point_grp(molecule, pg_tolerance, isotope_equal, work_pg);
    say();
    say(" Calcultion will be evaluated in " + pg3(work_pg) + " symmetry");
    say(" due to isotope settings.");
  }
  selatom.clear();
  massatom.clear();
}

}  // namespace qvk
