// Printed layouts of the symmetry-unique atoms and distortions, the
// characters and the reduction counts, compared with gfortran printing the
// same values through the edit descriptors of each table.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fortran_oracle.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_character.h"
#include "symmetry/qvk_irred_atoms.h"
#include "symmetry/qvk_irred_dist.h"
#include "test_rep_molecules.h"

namespace {

using qvk::char_table_rec;
using qvk::dmatrix;
using qvk::imatrix;
using qvk::molecule_t;
namespace rt = qvk::reptest;

using rt::table;

// Builds a Fortran integer array constructor from the 1-based entries 1..n of a; for example a =
// (3, 7) and n = 2 give "[integer :: 3, 7]", while n = 0 gives "[integer ::]", an empty typed
// constructor.
std::string ints(const imatrix& a, int n) {
  std::string s = "[integer ::";
  for (int i = 1; i <= n; ++i) s += (i > 1 ? ", " : " ") + std::to_string(a(i));
  return s + "]";
}

// Resizes each string to exactly width characters, padding with blanks or cutting longer ones, so
// that every element matches the declared character length before it is quoted for Fortran.
std::string texts(const std::vector<std::string>& v, std::size_t width) {
  std::string s = "[character(len=" + std::to_string(width) + ") ::";
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string t = v[i];
    t.resize(width, ' ');
    s += (i ? ", " : " ") + qvk::test::fortran_string(t);
  }
  return s + "]";
}

// One Fortran program per test: its cases are separated by "@@" lines.
class Oracle {
 public:
  // Wraps each case in a block so that its declarations stay local and arrays of different sizes
  // can reuse the same names; the '@@' line is written before the case's output so that
  // split_cases can cut the run into one piece per case, in the order the cases were added.
  void begin_case(const std::string& declarations, const std::string& body) {
    cases_ += "block\n" + declarations + "\nwrite(*,'(a)') '@@'\n" + body + "\nend block\n";
  }
  // Compiles and runs all cases as one program; i and j are declared at program level because
  // every case body uses them in implied-do and do loops. A failed build is reported without
  // stopping the test, and the size assertion that follows catches the missing output.
  std::vector<std::string> run() {
    const auto r = qvk::test::run_fortran("program t\nimplicit none\ninteger :: i, j\n" + cases_ + "end program\n");
    EXPECT_TRUE(r.ok) << r.diagnostics;
    return qvk::test::split_cases(r.output, "@@");
  }

 private:
  std::string cases_;
};

TEST(RepLayout, CharactersAndCounts) {
  QVK_REQUIRE_GFORTRAN();
  // c2v: 4 entries on one line; c5v: 10, a multiple of five; oh: 48; ih: 120,
  // past the 100 entries of one pass of the layout.
  const char* groups[] = {"c2v", "c5v", "oh ", "ih ", "d6h"};
  Oracle oracle;
  std::vector<std::string> ours;
  for (const char* g : groups) {
    const char_table_rec ct = table(g);
    dmatrix character(ct.nsymel);
    std::vector<std::string> codes;
    std::string reals = "[real(8) ::";
    for (int k = 1; k <= ct.nsymel; ++k) {
      // Gives each element a different value of either sign, so the f8.4 field is exercised; for
      // example k = 1 gives 37 % 23 = 14 and 0.37*14 - 4.1 = 1.08, and k = 2 gives 74 % 23 = 5 and
      // -2.25.
      character(k) = 0.37 * ((k * 37) % 23) - 4.1;
      // The element code is cut to five characters to match the a5 field and the character(len=5)
      // array on the Fortran side.
      codes.push_back(ct.symel(k).substr(0, 5));
      reals += (k > 1 ? ", " : " ") + qvk::test::fortran_real(character(k));
    }
    reals += "]";
    imatrix irreps(ct.nirrep);
    std::vector<std::string> labels;
    for (int i = 1; i <= ct.nirrep; ++i) {
      // Produces negative, small and four-digit counts for the i4 field: i = 1 gives -2, i = 2
      // gives 1 + 1200 = 1201, and i = 3 gives 4.
      irreps(i) = 3 * i - 5 + (i == 2 ? 1200 : 0);
      labels.push_back(ct.mulliken(i));
    }
    std::ostringstream os;
    // Characters are printed before the irrep counts, which matches the order of the write
    // statements in the case body.
    qvk::print_character(character, ct, &os);
    qvk::print_irreps(irreps, ct, &os);
    ours.push_back(os.str());
    // The format prints five entries per line with 20 lines per pass; groups with more than 100
    // elements make gfortran reuse the format, and the C++ layout must reproduce that reuse.
    oracle.begin_case(
        "character(len=5) :: s(" + std::to_string(ct.nsymel) + ") = " + texts(codes, 5) + "\nreal(8) :: c(" +
            std::to_string(ct.nsymel) + ") = " + reals + "\ncharacter(len=5) :: m(" + std::to_string(ct.nirrep) +
            ") = " + texts(labels, 5) + "\ninteger :: n(" + std::to_string(ct.nirrep) + ") = " +
            ints(irreps, ct.nirrep),
        "write(*,*)\nwrite(*,*) 'Output of characters'\nwrite(*,*) '--------------------'\n"
        "write(*,'(20(3x,5(a5,a2,f8.4,4x)/))') (s(i), ' :', c(i), i = 1, size(s))\n"
        "write(*,*)\nwrite(*,*) 'Occurance of the irreducible representations'\n"
        "write(*,*) '--------------------------------------------'\n"
        "write(*,'(10(5x,6(a5,a2,i4,6x)/))') (m(i), ' :', n(i), i = 1, size(m))");
  }
  const auto expected = oracle.run();
  // Checking the counts first keeps the loop from indexing past the end of expected.
  ASSERT_EQ(expected.size(), ours.size());
  for (std::size_t c = 0; c < ours.size(); ++c) EXPECT_EQ(ours[c], expected[c]) << groups[c];
}

TEST(RepLayout, UniqueAtomsAndDistortions) {
  QVK_REQUIRE_GFORTRAN();
  struct layout_case {
    const char* name;
    const char* group;
    molecule_t mol;
    int nstep;
  };
  molecule_t many;  // 17 atoms without symmetry and a dummy atom: a list of two lines
  for (int k = 0; k < 17; ++k) many.push_back(rt::atom("C", 0.1 * k, 0.37 * k * k, -0.2 * k));
  many.push_back(rt::atom("Q", 5, 5, 5));
  // A step count of 6 uses all six displacement labels, and a step count of 2 uses only the middle
  // pair.
  const layout_case cases[] = {
      {"water", "c2v", rt::water(), 6},
      {"many", "c1 ", many, 2},
      {"dummies only", "c2v", molecule_t{rt::atom("Q", 0, 0, 1)}, 2},
  };
  Oracle oracle;
  std::vector<std::string> ours;
  for (const auto& c : cases) {
    const char_table_rec ct = table(c.group);
    const int n = static_cast<int>(c.mol.size());
    imatrix atom_index, symm_index, irred_atom_index, dist_index, dsymm_index, irred_dist_index;
    int nirred = 0, nirred_dist = 0;
    qvk::create_irred_atoms(c.mol, ct, atom_index, symm_index, irred_atom_index, nirred);
    // Holds one value for each Cartesian coordinate of every atom, all set to the same value.
    dmatrix h(3 * n);
    h.fill(0.02);
    std::ostringstream os;
    // The atom table is written before create_irred_dist appends the distortion table to the same
    // stream, which is the order used in the Fortran body.
    qvk::print_irred_atoms(atom_index, symm_index, irred_atom_index, nirred, &os);
    qvk::create_irred_dist(c.mol, ct, dist_index, dsymm_index, irred_dist_index, nirred_dist, nirred,
                           irred_atom_index, c.nstep, h, true, &os);
    ours.push_back(os.str());

    // The distortion table's columns, worked out here from the numbering.
    const int nd = nirred * 3 * c.nstep;
    // The label start is 3 - nstep/2: for nstep = 6 it is 0, giving all six labels, and for nstep
    // = 2 it is 2, giving " +" and " -".
    const char* labels6[] = {"+3", "+2", " +", " -", "-2", "-3"};
    std::vector<std::string> label, letter;
    // Using at least one entry keeps the matrices non-empty when there are no distortions.
    imatrix global(std::max(nd, 1)), src(std::max(nd, 1)), src_atom(std::max(nd, 1));
    for (int d = 1; d <= nd; ++d) {
      // p selects the non-redundant atom and r is the offset inside its block of 3*nstep
      // distortions; for example, with nstep = 2, d = 5 gives p = 0 and r = 4.
      const int p = (d - 1) / (3 * c.nstep), r = (d - 1) % (3 * c.nstep);
      // Distortions are numbered globally by atom number; for non-redundant atom 3 with nstep = 2,
      // base = 12, and r = 4 gives global 17.
      const int base = (irred_atom_index(p + 1) - 1) * 3 * c.nstep;
      global(d) = base + r + 1;
      // Only the offset of dist_index inside its block is kept, and it is placed on this atom's
      // base; for example, dist_index 9 with nstep = 2 gives 8 % 6 + 1 = 3.
      src(d) = base + (dist_index(d) - 1) % (3 * c.nstep) + 1;
      src_atom(d) = irred_atom_index(p + 1);
      label.push_back(labels6[3 - c.nstep / 2 + r % c.nstep]);
      // r / nstep selects the coordinate: with nstep = 2, r = 4 gives 'z' and label " +".
      letter.push_back(std::string(1, "xyz"[r / c.nstep]));
    }
    std::string decl = "integer :: ai(" + std::to_string(n) + ") = " + ints(atom_index, n) + "\ninteger :: si(" +
                       std::to_string(n) + ") = " + ints(symm_index, n) + "\ninteger :: ii(" + std::to_string(nirred) +
                       ") = " + ints(irred_atom_index, nirred) + "\ninteger :: di(" + std::to_string(nirred_dist) +
                       ") = " + ints(irred_dist_index, nirred_dist);
    // The distortion arrays are declared, and the loop at the end is emitted, only when there is
    // at least one distortion.
    if (nd > 0)
      decl += "\ninteger :: g(" + std::to_string(nd) + ") = " + ints(global, nd) + "\ninteger :: sa(" +
              std::to_string(nd) + ") = " + ints(src_atom, nd) + "\ninteger :: sg(" + std::to_string(nd) + ") = " +
              ints(src, nd) + "\ninteger :: ds(" + std::to_string(nd) + ") = " + ints(dsymm_index, nd) +
              "\ncharacter(len=2) :: lb(" + std::to_string(nd) + ") = " + texts(label, 2) + "\ncharacter(len=1) :: lt(" +
              std::to_string(nd) + ") = " + texts(letter, 1);
    // Reproduces both tables with their edit descriptors; the total distortion count is inserted
    // as a literal because no array carries it.
    std::string body =
        "write(*,*)\n"
        "write(*,\"(' Information about symmetry redundant atoms')\")\n"
        "write(*,\"(' ----------------------------------------------')\")\n"
        "write(*,\"('   Number of non-redundant atoms:',i3)\") size(ii)\n"
        "write(*,*)\n"
        "write(*,\"('   List of non-redundant atoms:')\")\n"
        "write(*,'(3X,16i4)') (ii(i), i = 1, size(ii))\n"
        "write(*,*)\n"
        "write(*,\"('   atom No. | related non-redundant atom | symmetry op.')\")\n"
        "write(*,\"('   ---------|----------------------------|-------------')\")\n"
        "do j = 1, size(ai)\n"
        "  write(*,'(3X,i7,a3,i26,a3,i11)') j, '  |', ai(j), '  |', si(j)\n"
        "end do\n"
        "write(*,*)\n"
        "write(*,*)\n"
        "write(*,'(a)') ' Information about symmetry redundant distortions'\n"
        "write(*,'(a)') ' ----------------------------------------------'\n"
        "write(*,'(a)') '   Total number of distortions'\n"
        "write(*,\"('   for non-redundant atoms            :',i5)\") " + std::to_string(nd) + "\n"
        "write(*,\"('   Number of non-redundant distortions:',i5)\") size(di)\n"
        "write(*,*)\n"
        "write(*,'(a)') '   List of non-redundant distortions:'\n"
        "write(*,'(3X,16i4)') (di(i), i = 1, size(di))\n"
        "write(*,*)\n"
        "write(*,'(a)') '   dist No. | atom | coord. | rel. nonred. dist. | symmetry op.'\n"
        "write(*,'(a)') '   ---------|------|--------|--------------------|-------------'\n";
    if (nd > 0)
      body += "do j = 1, size(g)\n"
              "  write(*,'(3X,i7,a3,i5,a3,3x,a2,a1,a3,i18,a2,i11)') g(j), '  |', sa(j), ' | ', lb(j), lt(j), ' | ', "
              "sg(j), ' |', ds(j)\n"
              "end do\n";
    // The closing blank line matches the last line written by the C++ printers.
    body += "write(*,*)";
    oracle.begin_case(decl, body);
  }
  const auto expected = oracle.run();
  ASSERT_EQ(expected.size(), ours.size());
  // The case name identifies which layout differs.
  for (std::size_t c = 0; c < ours.size(); ++c) EXPECT_EQ(ours[c], expected[c]) << cases[c].name;
}

}  // namespace
