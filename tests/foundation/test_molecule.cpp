// The molecule model: element symbols, element and isotope masses, the
// $changemass substitution and the two molecule printouts.  Masses are
// checked against the published values of the 1995 atomic mass evaluation
// as QVK prints them; layouts against gfortran's output of the same formats.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"

namespace {

using qvk::atom_rec;
using qvk::molecule_t;

// ---- isotope table ----------------------------------------------------------------

// The masses QVK prints (element masses and isotope masses), each with every
// digit it is printed with.
TEST(IsotopeTable, PrintedMassesToTheLastDigit) {
  struct element_case {
    int z;
    const char* mass;
  };
  const element_case elements[] = {
      {0, "0.0"},           {1, "1.007825032"},   {6, "12.0"},          {7, "14.0030740052"},
      {8, "15.9949146221"}, {17, "34.96885271"},  {26, "55.9349421"},   {92, "238.0507826"},
      {109, "268.13882"},   {110, "271.14608"},   {111, "272.15348"},
  };
  for (const auto& c : elements) {
    EXPECT_EQ(qvk::find_mass(c.z), std::strtod(c.mass, nullptr)) << "element " << c.z << ": " << c.mass;
  }
  struct isotope_case {
    int z, a;
    const char* mass;
  };
  const isotope_case isotopes[] = {
      {1, 1, "1.0078250321"},   {1, 2, "2.014101778"},    {1, 3, "3.0160492675"}, {2, 3, "3.0160293097"},
      {6, 13, "13.0033548378"}, {7, 15, "15.0001088984"}, {8, 18, "17.9991604"},  {92, 235, "235.0439231"},
  };
  for (const auto& c : isotopes) {
    EXPECT_EQ(qvk::fiso_mass(c.z, c.a), std::strtod(c.mass, nullptr)) << c.z << "-" << c.a << ": " << c.mass;
  }
  // Element 110 has its own mass, never deuterium's, although symbol 110 is "D".
  EXPECT_NE(qvk::find_mass(110), qvk::fiso_mass(1, 2));
}

// The isotope whose mass is the element mass, for Z = 1..111.
constexpr int marked[111] = {
    1,   4,   7,   9,   11,  12,  14,  16,  19,  20,  23,  24,  27,  28,  31,  32,  35,  40,  39,  40,
    45,  48,  51,  52,  55,  56,  59,  58,  63,  64,  69,  74,  75,  80,  79,  84,  85,  88,  89,  90,
    93,  98,  98,  102, 103, 106, 107, 114, 115, 120, 121, 130, 127, 132, 133, 138, 139, 140, 141, 142,
    145, 152, 153, 158, 159, 164, 165, 166, 169, 174, 175, 180, 181, 184, 187, 192, 193, 195, 197, 202,
    205, 208, 209, 209, 210, 222, 223, 226, 227, 232, 231, 238, 237, 244, 243, 247, 247, 251, 252, 257,
    258, 259, 262, 261, 262, 266, 264, 269, 268, 271, 272,
};

TEST(IsotopeTable, ElementMassIsTheMarkedIsotope) {
  for (int z = 1; z <= qvk::n_masses; ++z) {
    const double iso = qvk::fiso_mass(z, marked[z - 1]);
    ASSERT_GT(iso, 0.0) << "Z " << z << " A " << marked[z - 1] << " is not listed";
    if (z == 1) {
      // Hydrogen's element mass is held with one digit fewer.
      EXPECT_EQ(qvk::find_mass(1), 1.007825032);
      EXPECT_EQ(iso, 1.0078250321);
    } else {
      EXPECT_EQ(qvk::find_mass(z), iso) << "Z " << z;
    }
  }
}

// Every listed isotope: mass numbers rising and packed at the top of their
// column, masses in the parallel table, and each mass within half a mass
// unit of its mass number (an exact mass never strays further).
TEST(IsotopeTable, SweepOverEveryListedIsotope) {
  int count = 0;
  for (int z = 1; z <= qvk::n_masses; ++z) {
    int previous = 0;
    bool ended = false;
    for (int row = 1; row <= qvk::max_isotopes; ++row) {
      const int a = qvk::massind(row, z);
      if (a == 0) {
        ended = true;
        EXPECT_EQ(qvk::isotope_mass(row, z), 0.0) << "Z " << z << " row " << row;
        continue;
      }
      ASSERT_FALSE(ended) << "Z " << z << ": mass number after an empty row";
      EXPECT_GT(a, previous) << "Z " << z << " row " << row;
      EXPECT_GE(a, z) << "Z " << z;
      previous = a;
      ++count;
      const double m = qvk::fiso_mass(z, a);
      EXPECT_EQ(m, qvk::isotope_mass(row, z));
      EXPECT_LT(std::abs(m - a), 0.5) << "Z " << z << " A " << a << " mass " << m;
    }
    EXPECT_GT(previous, 0) << "Z " << z << " has no isotope";
  }
  EXPECT_EQ(count, 346);
}

// ---- lookups ------------------------------------------------------------------------

TEST(ElementLookups, EdgeCases) {
  EXPECT_EQ(qvk::find_element(0), "Q");
  EXPECT_EQ(qvk::find_element(-5), "Q");
  EXPECT_EQ(qvk::find_element(1), "H");
  EXPECT_EQ(qvk::find_element(17), "CL");
  EXPECT_EQ(qvk::find_element(109), "MT");
  EXPECT_EQ(qvk::find_element(110), "D");
  EXPECT_EQ(qvk::find_element(111), "");

  struct charge_case {
    const char* symbol;
    int z;
  };
  const charge_case charges[] = {
      {"q ", 0}, {"Q", 0},  {"D ", 1},  {"d ", 1},  {"d", 1},   {"He", 2},  {"cl", 17}, {"Cl", 17}, {"CL", 17},
      {"C", 6},  {"C ", 6}, {"mt", 109}, {"XX", -1}, {"  ", -1}, {"", -1},  {" C", -1}, {"C1", -1}, {"CAX", -1},
      {"X", -1},
  };
  for (const auto& c : charges) EXPECT_EQ(qvk::find_nucl_charge(c.symbol), c.z) << "'" << c.symbol << "'";

  // Every symbol leads back to its element.
  for (int z = 1; z <= 109; ++z) EXPECT_EQ(qvk::find_nucl_charge(qvk::find_element(z)), z) << z;

  EXPECT_EQ(qvk::find_mass(110), 271.14608);
  EXPECT_EQ(qvk::find_mass(0), 0.0);
  EXPECT_EQ(qvk::find_mass(-1), 0.0);
  EXPECT_EQ(qvk::find_mass(112), 0.0);

  EXPECT_EQ(qvk::fiso_mass(1, 2), 2.014101778);
  EXPECT_EQ(qvk::fiso_mass(92, 235), 235.0439231);
  EXPECT_EQ(qvk::fiso_mass(6, 14), 0.0);   // carbon 14 is not listed
  EXPECT_EQ(qvk::fiso_mass(6, 0), 0.0);    // the empty rows hold 0, yet A = 0 is no isotope
  EXPECT_EQ(qvk::fiso_mass(112, 1), 0.0);
  EXPECT_EQ(qvk::fiso_mass(0, 1), 0.0);

  EXPECT_EQ(qvk::massind(1, 1), 1);
  EXPECT_EQ(qvk::massind(10, 50), 124);  // tin fills all ten rows
  EXPECT_EQ(qvk::massind(4, 1), 0);
  EXPECT_EQ(qvk::massind(0, 1), 0);
  EXPECT_EQ(qvk::massind(11, 50), 0);
  EXPECT_EQ(qvk::massind(1, 112), 0);
  EXPECT_EQ(qvk::isotope_mass(2, 1), 2.014101778);
  EXPECT_EQ(qvk::isotope_mass(0, 1), 0.0);
}

// ---- isotope substitution ----------------------------------------------------------

atom_rec atom(const char* symbol, int z, double mass, double x = 0.0, double y = 0.0, double zc = 0.0) {
  atom_rec a;
  a.symbol = symbol;
  a.nucl_charge = z;
  a.mass = mass;
  a.cartcoord = {x, y, zc};
  return a;
}

molecule_t water() {
  return {atom("O", 8, 15.9949146221, 0.0, 0.0, -0.1), atom("H", 1, 1.007825032, 0.0, 1.4, 0.8),
          atom("H", 1, 1.007825032, 0.0, -1.4, 0.8)};
}

TEST(Setisomass, FlagsAndMasses) {
  molecule_t mol = water();
  mol[0].isomass = true;
  qvk::setisomass(mol, nullptr, {});
  for (const auto& a : mol) EXPECT_FALSE(a.isomass);
  EXPECT_EQ(mol[0].mass, 15.9949146221);
  EXPECT_EQ(mol[1].mass, 1.007825032);

  // A repeated atom number: the last entry wins.
  const std::vector<int> first{2, 3, 2};
  qvk::setisomass(mol, &first, {2.014101778, 3.0160492675, 2.5});
  EXPECT_FALSE(mol[0].isomass);
  EXPECT_TRUE(mol[1].isomass);
  EXPECT_TRUE(mol[2].isomass);
  EXPECT_EQ(mol[1].mass, 2.5);
  EXPECT_EQ(mol[2].mass, 3.0160492675);

  // A second list: only its atoms stay flagged; masses of the first stay.
  const std::vector<int> second{1};
  qvk::setisomass(mol, &second, {17.9991604, 99.0});  // more masses than atoms is fine
  EXPECT_TRUE(mol[0].isomass);
  EXPECT_FALSE(mol[1].isomass);
  EXPECT_FALSE(mol[2].isomass);
  EXPECT_EQ(mol[0].mass, 17.9991604);
  EXPECT_EQ(mol[1].mass, 2.5);
  EXPECT_EQ(mol[2].mass, 3.0160492675);
  for (const auto& a : mol) EXPECT_EQ(a.nucl_charge == 8 ? "O" : "H", a.symbol);
}

// serror writes to standard output; the death-test matcher reads standard error.
void to_stderr() { std::cout.rdbuf(std::cerr.rdbuf()); }

TEST(SetisomassDeathTest, AtomNumbersAndMassesAreChecked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  molecule_t mol = water();
  const std::vector<int> zero{0}, beyond{1, 4}, three{1, 2, 3};
  EXPECT_EXIT((to_stderr(), qvk::setisomass(mol, &zero, {2.0})), ::testing::ExitedWithCode(1),
              "Atom number 0 in \\$changemass is out of range");
  EXPECT_EXIT((to_stderr(), qvk::setisomass(mol, &beyond, {2.0, 2.0})), ::testing::ExitedWithCode(1),
              "Atom number 4 in \\$changemass is out of range");
  EXPECT_EXIT((to_stderr(), qvk::setisomass(mol, &three, {2.0, 2.0})), ::testing::ExitedWithCode(1),
              "3 atom numbers but only 2 masses");
}

// ---- printouts ----------------------------------------------------------------------

const char* const header =
    "\n"
    " Molecule of qvk run\n"
    " -------------------\n"
    "\n"
    "   No El  OZ            m               x               y               z\n";

TEST(PrintMolecule, Layout) {
  std::ostringstream os;
  molecule_t mol = {atom("O", 8, 15.9949146221, 0.0, -1.4305, 0.5), atom("CL", 17, 34.96885271, 1.25, 2.0, -3.0),
                    atom("Q", 0, 0.0, 0.0, 0.0, 0.0)};
  qvk::print_molecule(mol, &os);
  EXPECT_EQ(os.str(), std::string(header) +
                          "    1 O    8    15.994915      0.00000000     -1.43050000      0.50000000\n"
                          "    2 CL  17    34.968853      1.25000000      2.00000000     -3.00000000\n"
                          "    3 Q    0     0.000000      0.00000000      0.00000000      0.00000000\n");

  std::ostringstream empty;
  qvk::print_molecule({}, &empty);
  EXPECT_EQ(empty.str(), header);

  // Atom numbers from 100 on do not fit their two columns.
  molecule_t big(100, atom("H", 1, 1.007825032, 0.0, -1.4305, 0.5));
  std::ostringstream many;
  qvk::print_molecule(big, &many);
  const std::string text = many.str();
  EXPECT_NE(text.find("\n   99 H    1     1.007825      0.00000000     -1.43050000      0.50000000\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("\n   ** H    1     1.007825      0.00000000     -1.43050000      0.50000000\n"))
      << text.substr(text.size() - 200);
}

TEST(PrintMolecule, GoesToStandardOutputWithoutStream) {
  testing::internal::CaptureStdout();
  qvk::print_molecule({});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), header);
}

const char* const deco = " >>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<<<\n";

std::string isomass_text(const std::string& rows) {
  return std::string("\n") + deco +
         " Found modified isotopes for the following atoms:\n"
         "\n"
         " No.    atomic mass [amu]:\n"
         "\n" +
         rows +
         "\n"
         " NOTE THAT THE DETERMINATION OF THE FREQUENCIES \n"
         " MAY BE PERFORMED IN A MODIFIED SYMMETRY !!!\n" +
         deco + "\n";
}

TEST(PrintIsomass, Layout) {
  molecule_t mol = water();
  const std::vector<int> sel{3, 2};
  qvk::setisomass(mol, &sel, {13.5, 2.014101778});
  std::ostringstream os;
  qvk::print_isomass(mol, &os);
  EXPECT_EQ(os.str(), isomass_text("    2      2.0141017780000001\n"
                                   "    3     13.5000000000000000\n"));

  qvk::setisomass(mol, nullptr, {});
  std::ostringstream none;
  qvk::print_isomass(mol, &none);
  EXPECT_EQ(none.str(), isomass_text(""));
}

TEST(DestroyMolecule, ReleasesAndToleratesAnEmptyArray) {
  molecule_t mol = water();
  qvk::destroy_molecule(mol);
  EXPECT_TRUE(mol.empty());
  qvk::destroy_molecule(mol);
  EXPECT_TRUE(mol.empty());
}

}  // namespace
