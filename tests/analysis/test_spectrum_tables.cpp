// Layouts of the spectrum tables, byte for byte: the IR, Raman and
// normal-mode tables against text written by hand from their edit
// descriptors, the cross-section table against a gfortran program printing
// the same values with the same descriptors, and the page-break rules of
// the normal-mode table.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_spectrum.h"
#include "fd_models.h"
#include "support/fortran_oracle.h"

namespace qvk {
namespace {

// Builds a mode with just what the tables read: the irrep label printed as given, its number
// within that irrep, the wavenumber, and a single Raman slot, so laser frequency 1 exists and 2
// does not.
spectrum_rec entry(const char* irrep, int no, double w) {
  spectrum_rec e;
  e.irrep = irrep;
  e.irrep_no = no;
  e.wavenumber = w;
  e.raman.resize(1);
  return e;
}

TEST(Tables, InfraredByteExact) {
  // The second mode carries a negative wavenumber, an irrep of its own and number 0, to show these
  // are printed as stored, not checked.
  spectrum_t s{entry("a1   ", 1, 1234.5678), entry("ERR  ", 0, -123.45)};
  // Rounding to the column widths: 12.3456789 prints as 12.345679 with six decimals, 1234.5678 as
  // 1234.57 with two, and rel_ir 0.0405 keeps its four decimals.
  s[0].ir_int = 12.3456789;
  s[0].rel_ir = 1.0;
  s[1].ir_int = 0.5;
  s[1].rel_ir = 0.0405;
  std::ostringstream os;
  print_ir(s, &os);
  EXPECT_EQ(os.str(),
            "\n"
            " Infrared intensities:\n"
            " ---------------------\n"
            "\n"
            "   mode | irrep | mode no. in | wavenumber | ir intensity | rel. int.\n"
            "   no.  |       | this irrep  |   [1/cm]   |   [km/mol]   |          \n"
            "   -----|-------|-------------|------------|--------------|-----------\n"
            "      1 | a1    |           1 |    1234.57 |    12.345679 |    1.0000\n"
            "      2 | ERR   |           0 |    -123.45 |     0.500000 |    0.0405\n");

  std::ostringstream nosym;
  // Same modes through the table without symmetry: the irrep and per-irrep number columns are
  // dropped, and the other columns keep their widths.
  print_ir_nosym(s, &nosym);
  EXPECT_EQ(nosym.str(),
            "\n"
            " Infrared intensities:\n"
            " ---------------------\n"
            "\n"
            "   mode | wavenumber | ir intensity | rel. int.\n"
            "   no.  |   [1/cm]   |   [km/mol]   |          \n"
            "   -----|------------|--------------|-----------\n"
            "      1 |    1234.57 |    12.345679 |    1.0000\n"
            "      2 |    -123.45 |     0.500000 |    0.0405\n");

  std::ostringstream empty;
  // With no modes only the header is written: a blank line, the title, its underline, a blank line
  // and three header lines make seven newlines.
  print_ir({}, &empty);
  const std::string header = empty.str();
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 7);
}

TEST(Tables, RamanByteExact) {
  spectrum_t s{entry("a1   ", 1, 1000.0), entry("b2   ", 1, 1500.25), entry("a1   ", 2, 3000.0),
               entry("e    ", 1, 3100.0)};
  s[0].raman[0] = raman_rec{};
  s[0].raman[0].activity = 12.3456789;
  s[0].raman[0].rel_act = 1.0;
  s[0].raman[0].depol = 0.75;
  // A depolarization ratio of -1 marks a Raman-inactive mode; its activity and relative activity
  // stay at the zero the default record holds, and print as zeros.
  s[1].raman[0].depol = -1.0;
  s[2].raman[0].activity = 3.5;
  s[2].raman[0].rel_act = 0.2835;
  // 0.7500005 exceeds 0.75 though it rounds to 0.750000, so the limit is tested on the stored
  // value; 0.75 itself, in mode 1, prints as a number.
  s[2].raman[0].depol = 0.7500005;
  s[3].raman[0].activity = 0.25;
  s[3].raman[0].rel_act = 0.02;
  s[3].raman[0].depol = 0.0;
  std::ostringstream os;
  print_raman(s, 1, &os);
  EXPECT_EQ(os.str(),
            "\n"
            " Raman activities, and depolarization ratios:\n"
            " --------------------------------------------\n"
            "\n"
            "   mode | irrep | mode no. in | wavenumber | raman activity | rel. act. | depol. ratio\n"
            "   no.  |       | this irrep  |   [1/cm]   |   [A\xB0^4/amu]   |           |  \n"
            "   -----|-------|-------------|------------|----------------|-----------|--------------\n"
            "      1 | a1    |           1 |    1000.00 |      12.345679 |    1.0000 |     0.750000\n"
            "      2 | b2    |           1 |    1500.25 |       0.000000 |    0.0000 | (Raman inactive)\n"
            "      3 | a1    |           2 |    3000.00 |       3.500000 |    0.2835 | ERROR! Depol. ratio > 0.75 !\n"
            "      4 | e     |           1 |    3100.00 |       0.250000 |    0.0200 |     0.000000\n");

  // A laser frequency the entries do not hold is refused, not read past the end.
  std::ostringstream none;
  // Laser frequency indices run from 1 to the size of the Raman vector: 2 is past the single slot
  // here, and print_rcs below refuses 0 the same way; both exit with code 1 and the message on
  // stderr.
  EXPECT_EXIT((ndtest::to_stderr(), print_raman(s, 2, &none)), ::testing::ExitedWithCode(1),
              "No Raman data for laser frequency 2");
  EXPECT_EXIT((ndtest::to_stderr(), print_rcs(s, 0, true, 90.0, &none)), ::testing::ExitedWithCode(1),
              "No Raman data for laser frequency 0");
}

// The cross-section table, static and dynamic, against gfortran.
TEST(Tables, CrossSectionsAgainstFortran) {
  QVK_REQUIRE_GFORTRAN();
  spectrum_t s{entry("a1   ", 1, 1595.123), entry("b2   ", 1, -3756.5)};
  // Nine values per mode, in the order fill stores them: six absolute cross sections, the
  // normalized cross section, the relative intensity and relcross.
  const double v0[9] = {3.2e-34, 2.5e-34, 0.7e-34, 0.7e-34, 1.4e-34, 2.3e-34, 7.25e-58, 1.0, 143.5};
  // 1e-31 scales to 100000.000, ten characters, so it overflows F9.3 and the table must match
  // Fortran's field of asterisks; the 0.0 checks a zero cross section.
  const double v1[9] = {1e-31, 0.0, 1.25e-35, 1e-36, 4.321e-35, 9.99e-36, 1.5e-60, 0.00312, 0.2970297};
  auto fill = [](raman_rec& r, const double* v) {
    r.per_u = v[0];
    r.per_per = v[1];
    r.per_par = v[2];
    r.par_par = v[3];
    r.par_u = v[4];
    r.nat_u = v[5];
    r.norm_cross = v[6];
    r.rel_int = v[7];
    r.relcross = v[8];
  };
  fill(s[0].raman[0], v0);
  fill(s[1].raman[0], v1);

  std::string rows;
  // Each table row becomes a Fortran write with the row's edit descriptors. Cross sections are
  // multiplied by 1e36 and the normalized one by 1e60, the units the header names, so 3.2e-34
  // prints as 320.000 and 7.25e-58 as 725.0000.
  auto row = [&](int i, const char* irrep, double w, const double* v) {
    std::string line = "write(*,'(2X,I5,'' | '',A5,'' | '',F10.2,'' | '',6(F9.3,'' | ''),F15.4,'' | '',F8.4,'' | '',F10.4)') " +
                       std::to_string(i) + ", '" + irrep + "', " + test::fortran_real(w);
    for (int k = 0; k < 6; ++k) line += ", " + test::fortran_real(v[k]) + " * 1.0d36";
    line += ", " + test::fortran_real(v[6]) + " * 1.0d60, " + test::fortran_real(v[7]) + ", " + test::fortran_real(v[8]);
    rows += line + "\n";
  };
  row(1, "a1   ", 1595.123, v0);
  row(2, "b2   ", -3756.5, v1);

  // Reproduces the whole print_rcs output as a Fortran program. The static case adds the lines
  // about the 514.5 nm wavelength and a blank line, and list-directed writes (write(*,*)) add the
  // leading blank gfortran puts before character output.
  auto program = [&](bool is_static, double theta) {
    std::string src = "program rcs\nimplicit none\n";
    src += "write(*,'(a)') ''\nwrite(*,'(a)') ''\nwrite(*,'(a)') ''\n";
    src += "write(*,'(a)') ' Raman intensities, and differential Raman scattering cross sections:'\n";
    src += "write(*,'(a)') ' " + std::string(67, '-') + "'\n";
    src += "write(*,'(a)') ''\n";
    if (is_static) {
      src += "write(*,*) '   For static polarizabilities, a wavelength of'\n";
      src += "write(*,*) '   the incident laser beam of 514.5 nm will be'\n";
      src += "write(*,*) '   used to calculate scattering cross sections'\n";
      src += "write(*,'(a)') ''\n";
    }
    src += "write(*,'(a)') ''\n";
    // f5.1 pads 90.0 to five characters with a leading blank, and 135.0 fills all five.
    src += "write(*,'(a,f5.1,a)') '  Scattering angle theta = ', " + test::fortran_real(theta) + ", ' deg'\n";
    src += "write(*,'(a)') ''\n";
    for (const char* l : {"    quantity  | pol. incident beam   | analyzer",
                          "   -----------|----------------------|---------------------",
                          "    (per,u)   | perp. to scat. plane | none    ",
                          "    (per,per) | perp.                | perp. to scat. plane",
                          "    (per,par) | perp.                | parallel",
                          "    (par,par) | parallel             | parallel",
                          "    (par,u)   | parallel             | none",
                          "    (nat,u)   | none ('natural')     | none"})
      src += "write(*,*) " + test::fortran_string(l) + "\n";
    src += "write(*,'(a)') ''\n";
    for (const char* l : {"    not calculated:", "    (par,per) | parallel             | perp.    | = (per,par)",
                          "    (nat,per) | none                 | perp.    | = (per,u)/2",
                          "    (nat,par) | none                 | parallel | = (par,u)/2"})
      src += "write(*,*) " + test::fortran_string(l) + "\n";
    src += "write(*,'(a)') ''\n";
    src += "write(*,*) '    For theta = 90.0 deg : (par,par) = (per,par) = (par,per)'\n";
    src += "write(*,*) '                           (par,u)   = 2*(per,par) '\n";
    src += "write(*,'(a)') ''\n";
    src += "write(*,'(a)') '   norm. cr. sect. : normalized differential cross section = (per,u) * "
           "(wavenumber_0 - wavenumber_i)^(-4)'\n";
    src += "write(*,'(a)') '   relcross        : relative normalized differential cross section, compared to the "
           "Q-branch of Dinitrogen (5.05d-60 m^6/sr)'\n";
    // Placeholder for the reference line, which is replaced in the C++ output before the
    // comparison.
    src += "write(*,'(a)') '@REF'\n";
    src += "write(*,'(a)') '   rel. int        : relative intensity = (per,u)/max(per,u)'\n";
    src += "write(*,'(a)') ''\n";
    src += "write(*,'(3X,6(A,'' | ''),A)') 'mode', 'irrep', 'wavenumber', "
           "'        absolute differential cross sections [10^-36 m^2/sr]         ', 'norm. cr. sect.', "
           "'rel. int', 'relcross'\n";
    src += "write(*,'(3X,11(A,'' | ''),A)') 'no. ', '     ', '  [1/cm]  ', ' (per,u) ', '(per,per)', "
           "'(per,par)', '(par,par)', ' (par,u) ', ' (nat,u) ', '[10^-60 m^6/sr]', '        ', '          '\n";
    // The separator is built from repeat counts: 5, 7 and 12 dashes, six groups of 11, then 17, 10
    // and 12, each group but the last followed by a bar.
    src += "write(*,'(3X,5(''-''),''|'',7(''-''),''|'',12(''-''),''|'',6(11(''-''),''|''),17(''-''),''|'',"
           "10(''-''),''|'',12(''-''))')\n";
    src += rows;
    src += "end program rcs\n";
    return src;
  };

  for (bool is_static : {true, false}) {
    // The static run uses 90 degrees and the dynamic run 135, so both the extra static lines and a
    // second angle are compared.
    const double theta = is_static ? 90.0 : 135.0;
    const auto run = test::run_fortran(program(is_static, theta));
    ASSERT_TRUE(run.ok) << run.diagnostics;
    std::ostringstream os;
    print_rcs(s, 1, is_static, theta, &os);
    // The reference line's wording is ours: 21 blanks and a parenthesised text.
    std::string got = os.str();
    // The reference line starts after a newline with 21 blanks and an opening parenthesis. Its
    // text up to the line's end is swapped for @REF, so only its position and its closing
    // parenthesis are checked.
    const std::string ref_start = "\n" + std::string(21, ' ') + "(";
    const auto p = got.find(ref_start);
    ASSERT_NE(p, std::string::npos);
    const auto e = got.find('\n', p + 1);
    EXPECT_EQ(got[e - 1], ')');
    got.replace(p + 1, e - p - 1, "@REF");
    EXPECT_EQ(got, run.output) << (is_static ? "static" : "dynamic");
  }
}

TEST(Tables, NormalModesByteExact) {
  // Two atoms give six coordinate rows; seven modes fill one block of six columns and a second
  // block holding mode 7.
  molecule_t mol(2);
  mol[0].symbol = "H";
  mol[1].symbol = "CL";
  const double w[7] = {100.5, 200.25, -50.125, 1000.0, 2000.75, 3000.5, 4000.0};
  spectrum_t s(7);
  for (int m = 1; m <= 7; ++m) {
    s[static_cast<std::size_t>(m - 1)].wavenumber = w[m - 1];
    // Component k of mode m is (k - m)/8, so every row is easy to predict: row x H is 0 in mode 1
    // and -6/8 = -0.75 in mode 7.
    for (int k = 1; k <= 6; ++k) s[static_cast<std::size_t>(m - 1)].norm_mode.push_back((k - m) / 8.0);
  }
  std::ostringstream os;
  print_norm_modes(s, mol, &os);
  // Each block opens with four blank lines, the root numbers, the wavenumbers with five decimals
  // and a line of two blanks. With six rows per block no page break is written.
  EXPECT_EQ(os.str(),
            "\n\n\n\n"
            "    root no.    1           2           3           4           5           6\n"
            "\n"
            "           100.50000   200.25000   -50.12500  1000.00000  2000.75000  3000.50000\n"
            "  \n"
            " x  H    1   0.00000    -0.12500    -0.25000    -0.37500    -0.50000    -0.62500\n"
            " y  H    1   0.12500     0.00000    -0.12500    -0.25000    -0.37500    -0.50000\n"
            " z  H    1   0.25000     0.12500     0.00000    -0.12500    -0.25000    -0.37500\n"
            " x  CL   2   0.37500     0.25000     0.12500     0.00000    -0.12500    -0.25000\n"
            " y  CL   2   0.50000     0.37500     0.25000     0.12500     0.00000    -0.12500\n"
            " z  CL   2   0.62500     0.50000     0.37500     0.25000     0.12500     0.00000\n"
            "\n\n\n\n"
            "    root no.    7\n"
            "\n"
            "          4000.00000\n"
            "  \n"
            " x  H    1  -0.75000\n"
            " y  H    1  -0.62500\n"
            " z  H    1  -0.50000\n"
            " x  CL   2  -0.37500\n"
            " y  CL   2  -0.25000\n"
            " z  CL   2  -0.12500\n");
}

// Page breaks ("1" lines): between blocks only when there are more than 25
// rows, inside a block after every 40 rows.
TEST(Tables, NormalModePageBreaks) {
  struct page_case {
    // breaks is the expected number of lines holding only "1" for natoms atoms and nmodes modes.
    int natoms, nmodes, breaks;
  };
  // Traced with 3*natoms rows per block and six modes per block: 2 atoms give 6 rows in one block,
  // so 0. 8 atoms give 24 rows, not above 25, so 0. 9 atoms and 13 modes give 27 rows in three
  // blocks, so 2 between them. 14 atoms give 42 rows: 7 modes have one break between two blocks
  // plus one after row 40 of each, so 3; 6 modes have only the one inside, so 1.
  for (const auto& c : {page_case{2, 6, 0}, page_case{8, 7, 0}, page_case{9, 13, 2}, page_case{14, 7, 3},
                        page_case{14, 6, 1}}) {
    molecule_t mol(static_cast<std::size_t>(c.natoms));
    for (auto& a : mol) a.symbol = "C";
    spectrum_t s(static_cast<std::size_t>(c.nmodes));
    // Every mode gets the same 0.1 components; only the layout is under test.
    for (auto& e : s) e.norm_mode.assign(static_cast<std::size_t>(3 * c.natoms), 0.1);
    std::ostringstream os;
    print_norm_modes(s, mol, &os);
    std::istringstream in(os.str());
    std::string line;
    int breaks = 0, rows = 0;
    while (std::getline(in, line)) {
      breaks += line == "1";
      // rfind at position 0 is a prefix test, counting the x, y and z coordinate rows of the
      // carbon atoms.
      rows += line.rfind(" x  C ", 0) == 0 || line.rfind(" y  C ", 0) == 0 || line.rfind(" z  C ", 0) == 0;
    }
    EXPECT_EQ(breaks, c.breaks) << c.natoms << " atoms, " << c.nmodes << " modes";
    // (nmodes + 5)/6 is the number of six-column blocks, so 9 atoms with 13 modes give 3 blocks
    // and 3*9*3 = 81 rows.
    EXPECT_EQ(rows, 3 * c.natoms * ((c.nmodes + 5) / 6));
  }
}

}  // namespace
}  // namespace qvk
