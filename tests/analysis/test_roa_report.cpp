// The Raman optical activity report of one representation (calcvroa,
// vibro1_mod): every printed number against the textbook invariants of
// hand-made tensor derivatives, the layout against gfortran and hand-written
// text, the static case, mirror-image data, the arrangement of the tensor
// components and the conversion of the derivatives to atomic units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_daltonroutines.h"
#include "analysis/qvk_vroa.h"
#include "foundation/qvk_format.h"
#include "roa_textbook.h"
#include "support/fortran_oracle.h"

namespace qvk {
namespace {

using namespace roatest;

// Print factors of the tables, as the report defines them.
constexpr double f_a4 = 142.9435272216797, f_e6 = 1043109.4375, f_e13 = 19590146048.0;
// Wavenumbers per hartree. The expected rows divide each given wavenumber by it to get the hartree
// frequency that conversion and boltzmann take; for example, 1650 cm^-1 becomes about 0.007518.
constexpr double cm_per_hartree = 219474.63123233212;

// Derivatives along the modes as calcvroa receives them, from make_mode.
struct roa_input {
  // freqs holds the mode wavenumbers in cm^-1, in the form calcvroa receives them, and frval holds
  // the laser frequencies in hartree. A frval of 0.0 is the static case.
  std::vector<double> freqs, frval;
  // These are 1-based matrices of components × modes × laser frequencies: 9 rows for alpha and
  // both G' tensors, 27 rows for A.
  dmatrix polar9, gao, glao, aten;
  // nm is the number of modes and nf the number of laser frequencies; both are taken from the
  // vector lengths, so an empty vector gives zero tables or zero blocks.
  int nm() const { return static_cast<int>(freqs.size()); }
  int nf() const { return static_cast<int>(frval.size()); }
};

// Fills every slot from make_mode of the same 0-based mode and frequency, so the expected values
// rebuilt later from make_mode describe exactly these inputs. The mirror-image test passes s = -1.
roa_input make_input(const std::vector<double>& wn, const std::vector<double>& frval, double s = 1.0) {
  roa_input in{wn, frval, {}, {}, {}, {}};
  const int nm = in.nm(), nf = in.nf();
  // Each matrix must be resized before the 1-based element writes below.
  in.polar9.resize(9, nm, nf);
  in.gao.resize(9, nm, nf);
  in.glao.resize(9, nm, nf);
  in.aten.resize(27, nm, nf);
  // The loops are 1-based to match dmatrix indexing, while make_mode takes 0-based indices, hence
  // m - 1 and f - 1.
  for (int m = 1; m <= nm; ++m)
    for (int f = 1; f <= nf; ++f) {
      const mode_tensors t = make_mode(m - 1, f - 1, s);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // Components are stored row by row at 3 i + j + 1, so xy sits at 2 and yx at 4. The
          // arrangement test checks that this order reaches (i, j).
          in.polar9(3 * i + j + 1, m, f) = t.alpha[i][j];
          // glao receives the London G' (gl) and gao the non-London one (gnl). Swapping them would
          // exchange the London and NoLondon tables.
          in.glao(3 * i + j + 1, m, f) = t.gl[i][j];
          in.gao(3 * i + j + 1, m, f) = t.gnl[i][j];
        }
      // A component c holds A at the 1-based triple in row c - 1 of aten_table. This is the same
      // table the arrangement test uses to locate each component.
      for (int c = 1; c <= 27; ++c) {
        const int* ijk = aten_table[c - 1];
        in.aten(c, m, f) = t.A[ijk[0] - 1][ijk[1] - 1][ijk[2] - 1];
      }
    }
  return in;
}

// Runs calcvroa with the mode count and the frequency count each passed twice, both copies equal
// here, and returns the whole printed text. progno 2 gives the London/NoLondon headings and 1
// gives the Length/Velocity ones.
std::string report(const roa_input& in, int progno = 2, bool atensor_0 = false, double temp = 298.15) {
  std::ostringstream os;
  calcvroa(in.freqs, in.polar9, in.gao, in.glao, in.aten, in.nm(), in.nm(), in.nf(), in.nf(), in.frval, os,
           atensor_0, progno, temp);
  return os.str();
}

// A blank printed line becomes an empty string, which rows_of takes as the end of a table. getline
// drops the empty piece after the final newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Prefix of the line that opens each laser-frequency block. rows_of counts blocks by matching
// lines that start with it.
const char* heading = "  Raman Optical Activity properties for freq.  ";
const char* h_raman = " Mode  Freq.     Alpha**2   Beta(a)**2   Pol.Int. DepolInt. 180/0Int.  DepRatio";
const char* h_roa = " Mode   Freq.     a*Gm(Lon)  a*Gm(noL)   Beta(Gm)**2 (L/noL)    Beta(A)**2";
const char* h_conv = " Mode  Freq.     ConverFac(*E13)   BoltzFac";
const char* h_delta = "  Mode   Frequency     DELTApar      DELTAperp      DELTA0       DELTA180";
// The two CID headers differ only in spacing, so an exact line match tells the London table from
// the NoLondon one. The DELTA header is the same in both and is told apart by nth instead.
const char* h_cid_l = "  Mode   Frequency      CID(par)      CID(perp)     CID(0)       CID(180)";
const char* h_cid_nl = "  Mode   Frequency      CID(par)    CID(perp)     CID(0)       CID(180)";

// The rows below the `nth` occurrence (from 0) of column header `header` in
// laser-frequency block f (from 0), cut into fields of the given widths
// (numbers, "Inf" and "NaN"; a field of asterisks reads as NaN too).
std::vector<std::vector<double>> rows_of(const std::string& text, int f, const std::string& header, int nth = 0) {
  // Field widths follow the report's Fortran formats. Raman is I4, F10.2, 2F12.6, 4F10.4. ROA is
  // I4 then 1X+F8.2, giving 9, then 5×F12. Conversion is I4, F10.2, F14.6, F16.8. Differences and
  // CIDs are 1X+I4 = 5, 2X+F10.2 = 12, then 4F14.6.
  std::vector<int> widths;
  if (header == h_raman) widths = {4, 10, 12, 12, 10, 10, 10, 10};
  else if (header == h_roa) widths = {4, 9, 12, 12, 12, 12, 12};
  else if (header == h_conv) widths = {4, 10, 14, 16};
  else widths = {5, 12, 14, 14, 14, 14};
  const std::vector<std::string> lines = lines_of(text);
  // Starts at -1 so the first heading makes it 0, matching the 0-based f.
  int block = -1;
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (lines[i].rfind(heading, 0) == 0) ++block;
    // nth is decremented only on a matching header inside block f, because && short-circuits. With
    // nth = 1 the second DELTA table of the block, the NoLondon one, is chosen.
    if (block == f && lines[i] == header && nth-- == 0) break;
  }
  std::vector<std::vector<double>> rows;
  // If the header is not found, the result is empty; callers assert the row count.
  if (i == lines.size()) return rows;
  // Skips the header and the blank line the '(/,1X,A,/)' format writes after it. Rows run until
  // the next blank line or the end of the text.
  for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
    std::vector<double> row;
    std::size_t pos = 0;
    for (int w : widths) {
      const std::string field = lines[i].substr(pos, static_cast<std::size_t>(w));
      pos += static_cast<std::size_t>(w);
      char* end = nullptr;
      // strtod skips leading blanks and reads "Inf" and "NaN". A field it cannot start on, such as
      // asterisks, leaves end at the start and becomes NaN.
      const double v = std::strtod(field.c_str(), &end);
      row.push_back(end == field.c_str() ? std::nan("") : v);
    }
    // The widths must cover the row exactly, so a field printed wider or narrower than its format
    // shows up here.
    EXPECT_EQ(pos, lines[i].size()) << lines[i];
    rows.push_back(row);
  }
  return rows;
}

// Printed (rounded to `decimals`) against exact: within half a unit of the last place.
void expect_printed(const std::vector<double>& row, const std::vector<double>& want, const std::vector<int>& decimals,
                    const std::string& what) {
  ASSERT_EQ(row.size(), want.size()) << what;
  for (std::size_t c = 0; c < row.size(); ++c) {
    // Allows half a unit in the last printed place, widened by a relative 1e-9, plus 1e-12 of the
    // value for binary error in large numbers. With 6 decimals this is about 5e-7; for the mode
    // column, with 0 decimals, it is 0.5.
    const double tol = 0.5 * std::pow(10.0, -decimals[c]) * (1 + 1e-9) + 1e-12 * std::abs(want[c]);
    EXPECT_NEAR(row[c], want[c], tol) << what << ", column " << c + 1;
  }
}

// Every number of every table against the textbook, for two laser
// frequencies and for the static case; the wavenumbers print as given.
TEST(RoaReport, EveryPrintedNumberAgreesWithTheTextbook) {
  // Four modes, each run with two laser frequencies and with the static frequency alone, at the
  // default temperature and at 150 K.
  const std::vector<double> wn{812.4, 1043.77, 1650.0, 3420.55};
  for (const std::vector<double>& frval : {std::vector<double>{0.0773, 0.0856}, std::vector<double>{0.0}})
    for (double temp : {298.15, 150.0}) {
      const roa_input in = make_input(wn, frval);
      const std::string text = report(in, 2, false, temp);
      for (int f = 0; f < in.nf(); ++f) {
        const double w0 = frval[f];
        const auto raman = rows_of(text, f, h_raman), roa = rows_of(text, f, h_roa), conv = rows_of(text, f, h_conv);
        // Every block prints the DELTA header twice: occurrence 0 is the London table and
        // occurrence 1 the NoLondon one.
        const auto dl = rows_of(text, f, h_delta, 0), dnl = rows_of(text, f, h_delta, 1);
        const auto cl = rows_of(text, f, h_cid_l), cnl = rows_of(text, f, h_cid_nl);
        ASSERT_EQ(raman.size(), wn.size());
        ASSERT_EQ(cnl.size(), wn.size());
        for (int m = 0; m < in.nm(); ++m) {
          // Rebuilt with the same 0-based indices make_input used for this slot.
          const mode_tensors t = make_mode(m, f);
          // l and nl share alpha and A and differ only in which G' they take, London or
          // non-London.
          const textbook l(t.alpha, t.gl, t.A, w0), nl(t.alpha, t.gnl, t.A, w0);
          const double mm = m + 1, w = wn[m] / cm_per_hartree;
          const std::string what = "f " + std::to_string(f + 1) + " mode " + std::to_string(m + 1);
          // Columns are mode, wavenumber, a², b², the polarized and depolarized intensities, the
          // 180/0 intensity (twice i_x), all scaled by f_a4, and the unscaled depolarization
          // ratio. The decimals follow the formats.
          expect_printed(raman[m],
                         {mm, wn[m], l.a * l.a * f_a4, l.b2 * f_a4, l.i_x() * f_a4, l.i_z() * f_a4,
                          2 * l.i_x() * f_a4, l.i_z() / l.i_x()},
                         {0, 2, 6, 6, 4, 4, 4, 4}, "Raman " + what);
          // The a·G' and beta(G')² pairs (London, then non-London) and beta(A)² are all scaled by
          // f_e6.
          expect_printed(roa[m], {mm, wn[m], l.ag * f_e6, nl.ag * f_e6, l.bg2 * f_e6, nl.bg2 * f_e6, l.ba2 * f_e6},
                         {0, 2, 4, 4, 2, 2, 2}, "ROA " + what);
          // The cross-section factor is scaled by f_e13. The Boltzmann factor uses the run's
          // temperature and is printed with 8 decimals.
          expect_printed(conv[m], {mm, wn[m], conversion(w0, w) * f_e13, boltzmann(w, temp)}, {0, 2, 6, 8},
                         "conversion " + what);
          expect_printed(dl[m], {mm, wn[m], l.d_z() * f_a4, l.d_x() * f_a4, l.d_0() * f_a4, l.d_180() * f_a4},
                         {0, 2, 6, 6, 6, 6}, "R-L London " + what);
          expect_printed(dnl[m], {mm, wn[m], nl.d_z() * f_a4, nl.d_x() * f_a4, nl.d_0() * f_a4, nl.d_180() * f_a4},
                         {0, 2, 6, 6, 6, 6}, "R-L NoLondon " + what);
          // The CID tables print each value times 1000, as their *E3 titles say.
          expect_printed(cl[m], {mm, wn[m], l.cid_z() * 1e3, l.cid_x() * 1e3, l.cid_0() * 1e3, l.cid_180() * 1e3},
                         {0, 2, 6, 6, 6, 6}, "CID London " + what);
          expect_printed(cnl[m],
                         {mm, wn[m], nl.cid_z() * 1e3, nl.cid_x() * 1e3, nl.cid_0() * 1e3, nl.cid_180() * 1e3},
                         {0, 2, 6, 6, 6, 6}, "CID NoLondon " + what);
        }
      }
    }
}

// The layout, byte for byte, against the same tables printed by gfortran
// from the values the report computed (a representation of three modes, one
// of them imaginary; both families of headings).
std::string fortran_report(const vroa_work& w, const std::vector<double>& freq, double w0, int progno) {
  // n is the mode count. Every array in the generated program has this length.
  const int n = static_cast<int>(freq.size());
  // Writes one Fortran array assignment, each value formatted by test::fortran_real, such as "
  // freq = [x, y, z]".
  auto arr = [&](const char* name, const std::vector<double>& v) {
    std::string s = std::string("  ") + name + " = [";
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + test::fortran_real(v[static_cast<std::size_t>(i)]);
    return s + "]\n";
  };
  // progno 1 selects the Length/Velocity headings.
  const bool tm = progno == 1;
  auto q = [](const std::string& t) { return test::fortran_string(t); };
  // The Fortran parameters carry the same print factors as the constants above, so both programs
  // format the same products.
  std::string src =
      "program roa\n  implicit none\n  integer :: m\n  real(8), parameter :: cm = 219474.63123233212d0, "
      "f4 = 142.9435272216797d0, f6 = 1043109.4375d0, f13 = 19590146048.0d0\n"
      "  real(8) :: w0, freq(" + std::to_string(n) + ")\n  real(8), dimension(" + std::to_string(n) +
      ") :: almn, bal, rminn, dpoln, gmmnl, gmmnnl, bgml, bgmnl, ba, conver, boltz, dzl, dxl, d0l, dbl, "
      "dznl, dxnl, d0nl, dbnl, czl, cxl, c0l, cbl, cznl, cxnl, c0nl, cbnl\n";
  // freq is in hartree; each row prints freq(m)*cm to get back to wavenumbers.
  src += "  w0 = " + test::fortran_real(w0) + "\n" + arr("freq", freq);
  const std::pair<const char*, const std::vector<double>*> all[] = {
      {"almn", &w.almn}, {"bal", &w.bal},   {"rminn", &w.rminn}, {"dpoln", &w.dpoln}, {"gmmnl", &w.gmmnl},
      {"gmmnnl", &w.gmmnnl}, {"bgml", &w.bgml}, {"bgmnl", &w.bgmnl}, {"ba", &w.ba},     {"conver", &w.conver},
      {"boltz", &w.boltz}, {"dzl", &w.dzl},   {"dxl", &w.dxl},     {"d0l", &w.d0l},     {"dbl", &w.dbl},
      {"dznl", &w.dznl},   {"dxnl", &w.dxnl}, {"d0nl", &w.d0nl},   {"dbnl", &w.dbnl},   {"czl", &w.czl},
      {"cxl", &w.cxl},     {"c0l", &w.c0l},   {"cbl", &w.cbl},     {"cznl", &w.cznl},   {"cxnl", &w.cxnl},
      {"c0nl", &w.c0nl},   {"cbnl", &w.cbnl}};
  for (const auto& [name, v] : all) src += arr(name, *v);
  // The heading's wavelength is 45.5633544921875/w0. For w0 = 0.0856 this gives 532.28 nm, the
  // figure the no-modes test expects.
  src += "  write(*,'(/,2X,A,F9.6,A,F9.2,A)') 'Raman Optical Activity properties for freq.  ', w0, ' au  =', "
         "45.5633544921875d0/w0, ' nm'\n"
         "  write(*,'(2X,A)') repeat('-', 72)\n"
         "  write(*,'(A)') ' '\n"
         "  write(*,'(A)') ' note: Depolarization Ratio for right-angle scattering,'\n"
         "  write(*,'(A)') '       natural or circ.pol. incident light (=par/per):'\n"
         "  write(*,'(A)') '       DepRatio = (6*BETA**2)/(45*ALFMN**2 + 7*BETA**2)'\n"
         "  write(*,'(A)') ' '\n"
         "  write(*,'(/,3X,A)') '**** Raman invariants and Intensity Parameters (A**4amu**-1) ****'\n"
         "  write(*,'(/,1X,A,/)') 'Mode  Freq.     Alpha**2   Beta(a)**2   Pol.Int. DepolInt. 180/0Int.  DepRatio'\n"
         "  do m = 1, size(freq)\n"
         "    write(*,'(I4,F10.2,2F12.6,4F10.4)') m, freq(m)*cm, (almn(m)*almn(m))*f4, bal(m)*f4, rminn(m)*f4, "
         "(rminn(m)*dpoln(m))*f4, (2d0*rminn(m))*f4, dpoln(m)\n"
         "  end do\n"
         "  write(*,'(/,3X,A)') '**** ROA invariants (*E6, in A**4amu**-1) ****'\n";
  src += "  write(*,'(/,1X,A,/)') " +
         q(tm ? "Mode   Freq.     a*Gm(Len)  a*Gm(Vel)   Beta(Gm)**2 (Len/Vel)  Beta(A)**2"
              : "Mode   Freq.     a*Gm(Lon)  a*Gm(noL)   Beta(Gm)**2 (L/noL)    Beta(A)**2") +
         "\n";
  // I4, 1X, F8.2 is the ROA row layout that rows_of reads as fields of 4 and 9.
  src += "  do m = 1, size(freq)\n"
         "    write(*,'(I4,1X,F8.2,2F12.4,3F12.2)') m, freq(m)*cm, (almn(m)*gmmnl(m))*f6, (almn(m)*gmmnnl(m))*f6, "
         "bgml(m)*f6, bgmnl(m)*f6, ba(m)*f6\n"
         "  end do\n"
         "  write(*,'(/,3X,A)') '**** Conversion Factor to Cross Section (*E13) and Boltzmann Factor'\n"
         "  write(*,'(/,1X,A,/)') 'Mode  Freq.     ConverFac(*E13)   BoltzFac'\n"
         "  do m = 1, size(freq)\n"
         "    write(*,'(I4,F10.2,F14.6,F16.8)') m, freq(m)*cm, conver(m)*f13, boltz(m)\n"
         "  end do\n";
  // Shared by both difference blocks, which is why rows_of needs nth to tell them apart.
  const std::string hd = "Mode   Frequency     DELTApar      DELTAperp      DELTA0       DELTA180";
  // The blocks are in printing order: London differences, London CIDs, NoLondon differences,
  // NoLondon CIDs.
  const struct {
    std::string title, header, v;
    const char* scale;
  } blocks[4] = {
      {tm ? "**** Difference Parameter R-L (A**4amu**-1) (Length repr.) ****"
          : "**** Difference Parameter R-L (A**4amu**-1) (London orbitals) ****",
       hd, "dzl(m)*f4, dxl(m)*f4, d0l(m)*f4, dbl(m)*f4", ""},
      {tm ? "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (Length) ***"
          : "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (London) ***",
       "Mode   Frequency      CID(par)      CID(perp)     CID(0)       CID(180)",
       "czl(m)*1000d0, cxl(m)*1000d0, c0l(m)*1000d0, cbl(m)*1000d0", ""},
      {tm ? "**** Difference Parameter R-L (A**4amu**-1) (Velocity) ****"
          : "**** Difference Parameter R-L (A**4amu**-1) (NoLondon) ****",
       hd, "dznl(m)*f4, dxnl(m)*f4, d0nl(m)*f4, dbnl(m)*f4", ""},
      {tm ? "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (Velocity) ***"
          : "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (NoLon) ***",
       "Mode   Frequency      CID(par)    CID(perp)     CID(0)       CID(180)",
       "cznl(m)*1000d0, cxnl(m)*1000d0, c0nl(m)*1000d0, cbnl(m)*1000d0", ""},
  };
  for (const auto& b : blocks) {
    // Each block prints a blank line, the title indented by three, a blank line, the header
    // indented by two, and a blank line; rows follow in 1X, I4, 2X, F10.2, 4F14.6.
    src += "  write(*,'(/,3X,A,//,2X,A,/)') " + q(b.title) + ", " + q(b.header) + "\n";
    src += "  do m = 1, size(freq)\n    write(*,'(1X,I4,2X,F10.2,4F14.6)') m, freq(m)*cm, " + b.v + "\n  end do\n";
  }
  // The closing line is followed by one blank line, printed once after all blocks.
  src += "  write(*,'(/,3X,A/)') '**** For definitions, see the DALTON manual and references therein. ****'\n"
         "end program roa\n";
  return src;
}

TEST(RoaReport, LayoutAgreesWithGfortran) {
  QVK_REQUIRE_GFORTRAN();
  // Three modes, one of them imaginary (negative wavenumber), and one laser frequency.
  const roa_input in = make_input({-120.5, 940.25, 1712.8}, {0.0856});
  const roa_tensors t = arrange_roa_tensors(in.freqs, in.polar9, in.gao, in.glao, in.aten, 3, 3, 1);
  for (int progno : {2, 1}) {
    std::ostringstream os;
    vroa_work w;
    // vibro1_mod must run before fortran_report, since it fills the vroa_work arrays that the
    // Fortran program prints.
    vibro1_mod(1, t.freq, t.roaafq, t.roagnq, t.roaglq, t.roaaq, 3, in.frval, os, w, false, progno, 298.15);
    const test::fortran_result r = test::run_fortran(fortran_report(w, t.freq, in.frval[0], progno));
    ASSERT_TRUE(r.ok) << r.diagnostics;
    EXPECT_EQ(os.str(), r.output) << "progno " << progno;
    // The calcvroa path, which arranges the tensors itself, must print the same bytes as arranging
    // them here and calling vibro1_mod.
    EXPECT_EQ(os.str(), report(in, progno)) << "calcvroa prints what vibro1_mod prints";
  }
}

// No modes: every title and column header, written out by hand.
TEST(RoaReport, NoModesPrintsEveryHeading) {
  // An empty wavenumber list gives zero modes, so every table prints its title and header with no
  // rows.
  const roa_input in = make_input({}, {0.0856});
  const std::string want =
      "\n"
      "  Raman Optical Activity properties for freq.   0.085600 au  =   532.28 nm\n"
      "  ------------------------------------------------------------------------\n"
      " \n"
      " note: Depolarization Ratio for right-angle scattering,\n"
      "       natural or circ.pol. incident light (=par/per):\n"
      "       DepRatio = (6*BETA**2)/(45*ALFMN**2 + 7*BETA**2)\n"
      " \n"
      "\n"
      "   **** Raman invariants and Intensity Parameters (A**4amu**-1) ****\n"
      "\n"
      " Mode  Freq.     Alpha**2   Beta(a)**2   Pol.Int. DepolInt. 180/0Int.  DepRatio\n"
      "\n"
      "\n"
      "   **** ROA invariants (*E6, in A**4amu**-1) ****\n"
      "\n"
      " Mode   Freq.     a*Gm(Lon)  a*Gm(noL)   Beta(Gm)**2 (L/noL)    Beta(A)**2\n"
      "\n"
      "\n"
      "   **** Conversion Factor to Cross Section (*E13) and Boltzmann Factor\n"
      "\n"
      " Mode  Freq.     ConverFac(*E13)   BoltzFac\n"
      "\n"
      "\n"
      "   **** Difference Parameter R-L (A**4amu**-1) (London orbitals) ****\n"
      "\n"
      "  Mode   Frequency     DELTApar      DELTAperp      DELTA0       DELTA180\n"
      "\n"
      "\n"
      "   *** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (London) ***\n"
      "\n"
      "  Mode   Frequency      CID(par)      CID(perp)     CID(0)       CID(180)\n"
      "\n"
      "\n"
      "   **** Difference Parameter R-L (A**4amu**-1) (NoLondon) ****\n"
      "\n"
      "  Mode   Frequency     DELTApar      DELTAperp      DELTA0       DELTA180\n"
      "\n"
      "\n"
      "   *** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (NoLon) ***\n"
      "\n"
      "  Mode   Frequency      CID(par)    CID(perp)     CID(0)       CID(180)\n"
      "\n"
      "\n"
      "   **** For definitions, see the DALTON manual and references therein. ****\n"
      "\n";
  // With no rows, each header's trailing blank line is followed directly by the blank line before
  // the next title.
  EXPECT_EQ(report(in), want);
}

TEST(RoaReport, NoLaserFrequencyPrintsOnlyTheClosingLine) {
  // With no laser frequency there is no block at all, yet the closing line still prints.
  roa_input in = make_input({1000.0}, {});
  EXPECT_EQ(report(in), "\n   **** For definitions, see the DALTON manual and references therein. ****\n\n");
}

// progno 1 changes the ROA column header and the four block titles, nothing else.
TEST(RoaReport, TurbomoleHeadingsOnly) {
  const roa_input in = make_input({700.0, 1500.0}, {0.0773, 0.0856});
  // Both reports must have the same number of lines before they can be compared line by line.
  const std::vector<std::string> a = lines_of(report(in, 2)), b = lines_of(report(in, 1));
  ASSERT_EQ(a.size(), b.size());
  std::vector<std::pair<std::string, std::string>> diff;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) diff.emplace_back(a[i], b[i]);
  const std::vector<std::pair<std::string, std::string>> once = {
      {" Mode   Freq.     a*Gm(Lon)  a*Gm(noL)   Beta(Gm)**2 (L/noL)    Beta(A)**2",
       " Mode   Freq.     a*Gm(Len)  a*Gm(Vel)   Beta(Gm)**2 (Len/Vel)  Beta(A)**2"},
      {"   **** Difference Parameter R-L (A**4amu**-1) (London orbitals) ****",
       "   **** Difference Parameter R-L (A**4amu**-1) (Length repr.) ****"},
      {"   *** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (London) ***",
       "   *** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (Length) ***"},
      {"   **** Difference Parameter R-L (A**4amu**-1) (NoLondon) ****",
       "   **** Difference Parameter R-L (A**4amu**-1) (Velocity) ****"},
      {"   *** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (NoLon) ***",
       "   *** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (Velocity) ***"}};
  // The five changed lines appear once per laser-frequency block, so twice for the two
  // frequencies, in printing order.
  std::vector<std::pair<std::string, std::string>> want = once;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(diff, want);
}

// The static call: "0.000000" and an infinite wavelength in the heading, no
// A contribution, conversion factors of zero without a minus sign; a mode of
// zero wavenumber gets "NaN" there (an infinity with a laser frequency).
TEST(RoaReport, StaticCase) {
  // The static frequency is combined with a zero and a negative wavenumber.
  const roa_input in = make_input({1200.0, 0.0, -85.0}, {0.0});
  const std::string text = report(in);
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GT(lines.size(), 2u);
  // lines[0] is the blank line from the heading format's leading '/'. w0 = 0 makes the wavelength
  // 45.56…/0, printed as Inf.
  EXPECT_EQ(lines[1], "  Raman Optical Activity properties for freq.   0.000000 au  =      Inf nm");
  const auto roa = rows_of(text, 0, h_roa);
  ASSERT_EQ(roa.size(), 3u);
  // Column 7 is beta(A)² × 1e6, which is zero when w0 is zero.
  for (const auto& row : roa) EXPECT_EQ(row[6], 0.0);
  std::vector<std::string> conv;
  // The conversion rows are collected as raw text because the sign of a printed zero is lost once
  // it is parsed as a number.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == h_conv)
      for (std::size_t k = i + 2; k < lines.size() && !lines[k].empty(); ++k) conv.push_back(lines[k]);
  ASSERT_EQ(conv.size(), 3u);
  // The first 28 characters are the I4, F10.2 and F14.6 fields.
  EXPECT_EQ(conv[0].substr(0, 28), "   1   1200.00      0.000000");
  EXPECT_EQ(conv[1].substr(0, 28), "   2      0.00           NaN");
  EXPECT_EQ(conv[2].substr(0, 28), "   3    -85.00      0.000000");  // imaginary: -0 as well
  // The Boltzmann factor of a zero wavenumber is exactly 0.
  EXPECT_EQ(conv[1].substr(28), "      0.00000000");
  // No field anywhere prints as a negative zero.
  EXPECT_EQ(text.find("-0.000000 "), std::string::npos);

  // With a laser frequency, the zero-wavenumber mode's conversion factor becomes infinite instead
  // of NaN.
  const std::string dynamic = report(make_input({1200.0, 0.0}, {0.0856}));
  EXPECT_NE(dynamic.find("\n   2      0.00           Inf      0.00000000\n"), std::string::npos) << dynamic;
}

// Mirror-image data (G' and A negated): every R-L and CID column and the ROA
// invariants change sign; the Raman table, the conversion and Boltzmann factors stay.
TEST(RoaReport, MirrorImageFlipsEveryOpticalActivityColumn) {
  const std::vector<double> wn{640.0, 1333.3, 2950.0};
  const std::vector<double> frval{0.0773, 0.0856};
  // Report b uses inputs built with s = -1.
  const std::string a = report(make_input(wn, frval)), b = report(make_input(wn, frval, -1.0));
  for (int f = 0; f < 2; ++f) {
    // The Raman and conversion rows must match exactly, as parsed doubles.
    EXPECT_EQ(rows_of(a, f, h_raman), rows_of(b, f, h_raman));
    EXPECT_EQ(rows_of(a, f, h_conv), rows_of(b, f, h_conv));
    const std::vector<std::vector<std::vector<double>>> pa = {rows_of(a, f, h_roa), rows_of(a, f, h_delta, 0),
                                                              rows_of(a, f, h_delta, 1), rows_of(a, f, h_cid_l),
                                                              rows_of(a, f, h_cid_nl)};
    const std::vector<std::vector<std::vector<double>>> pb = {rows_of(b, f, h_roa), rows_of(b, f, h_delta, 0),
                                                              rows_of(b, f, h_delta, 1), rows_of(b, f, h_cid_l),
                                                              rows_of(b, f, h_cid_nl)};
    for (std::size_t t = 0; t < pa.size(); ++t) {
      ASSERT_EQ(pa[t].size(), wn.size());
      for (std::size_t m = 0; m < wn.size(); ++m) {
        // The mode number and wavenumber columns do not flip.
        EXPECT_EQ(pa[t][m][0], pb[t][m][0]);
        EXPECT_EQ(pa[t][m][1], pb[t][m][1]);
        for (std::size_t c = 2; c < pa[t][m].size(); ++c) {
          EXPECT_EQ(pa[t][m][c], -pb[t][m][c]) << "table " << t << " mode " << m + 1 << " column " << c + 1;
          // Guards the sign check, since -0.0 == 0.0 would let a zero column pass it.
          EXPECT_NE(pa[t][m][c], 0.0);
        }
      }
    }
  }
}

// Each laser frequency's block is that of a run with only its own slice.
TEST(RoaReport, FrequenciesDoNotMix) {
  const std::vector<double> wn{640.0, 1333.3};
  const roa_input both = make_input(wn, {0.0773, 0.0856});
  // A one-frequency input whose slice is overwritten below with the second slice of both.
  roa_input second = make_input(wn, {0.0856});
  for (dmatrix* d : {&second.polar9, &second.gao, &second.glao, &second.aten}) {
    // Picks the matrix of both that corresponds to the one being filled.
    const dmatrix& src = d == &second.polar9 ? both.polar9
                         : d == &second.gao  ? both.gao
                         : d == &second.glao ? both.glao
                                             : both.aten;
    for (int m = 1; m <= 2; ++m)
      for (int c = 1; c <= d->extent(1); ++c) (*d)(c, m, 1) = src(c, m, 2);
  }
  // The closing line is printed once per report, so it is cut from the first run before the two
  // runs are joined.
  const std::string closing = "\n   **** For definitions, see the DALTON manual and references therein. ****\n\n";
  roa_input first = make_input(wn, {0.0773});
  std::string one = report(first), two = report(second);
  one.resize(one.size() - closing.size());
  // The two-frequency report must equal the first block followed by the whole second run.
  EXPECT_EQ(report(both), one + two);
}

// With $Atensor_0 every beta(A)^2 is 0 and the differences keep their G' terms.
TEST(RoaReport, AtensorSwitchDropsTheATerms) {
  const roa_input in = make_input({900.0, 1800.0}, {0.0856});
  const roa_tensors t = arrange_roa_tensors(in.freqs, in.polar9, in.gao, in.glao, in.aten, 2, 2, 1);
  std::ostringstream os;
  vroa_work w;
  // true is the atensor_0 switch, passed directly to vibro1_mod.
  vibro1_mod(1, t.freq, t.roaafq, t.roagnq, t.roaglq, t.roaaq, 2, in.frval, os, w, true, 2, 298.15);
  for (int m = 0; m < 2; ++m) {
    const mode_tensors mt = make_mode(m, 0);
    // A textbook built with w0 = 0 has no A contribution, while alpha and G' stay the same.
    const textbook l(mt.alpha, mt.gl, mt.A, 0.0);  // no A term
    EXPECT_EQ(w.ba[m], 0.0);
    EXPECT_NEAR(w.dzl[m], l.d_z(), 1e-15);
    EXPECT_NEAR(w.dbl[m], l.d_180(), 1e-15);
    EXPECT_NEAR(w.dxl[m], l.d_x(), 1e-14);
    // Confirms the input does carry a nonzero A component, so a zero beta(A)² comes from the
    // switch.
    EXPECT_NE(make_input({900.0}, {0.0856}).aten(5, 1, 1), 0.0);  // there was an A to drop
  }
}

// ---- arrangement -------------------------------------------------------------------------

TEST(RoaArrangement, ComponentsLandWhereTheTablesSay) {
  // For each of the 27 A components, only that component is set, at mode 2 and frequency 2.
  for (int c = 1; c <= 27; ++c) {
    roa_input in = make_input({500.0, 600.0}, {0.05, 0.06});
    for (dmatrix* d : {&in.polar9, &in.gao, &in.glao, &in.aten}) d->fill(0.0);
    in.aten(c, 2, 2) = 1.0;
    // Within the first nine, the 9-component tensors get distinct markers 2, 3 and 4, so a mix-up
    // between them shows.
    if (c <= 9) in.glao(c, 2, 2) = 2.0, in.gao(c, 2, 2) = 3.0, in.polar9(c, 2, 2) = 4.0;
    const roa_tensors t = arrange_roa_tensors(in.freqs, in.polar9, in.gao, in.glao, in.aten, 2, 2, 2);
    const int* ijk = aten_table[c - 1];
    int nonzero = 0;
    // Exactly one nonzero value in the arranged A means no component was duplicated or lost.
    for (double v : t.roaaq.vec()) nonzero += v != 0.0;
    EXPECT_EQ(nonzero, 1) << c;
    // The arranged A folds the first two indices into one, i + 3(j - 1) from 1 to 9, followed by
    // k, mode and frequency.
    EXPECT_EQ(t.roaaq(ijk[0] + 3 * (ijk[1] - 1), ijk[2], 2, 2), 1.0) << c;
    // aten_component must invert aten_table.
    EXPECT_EQ(aten_component(ijk[0], ijk[1], ijk[2]), c);
    if (c <= 9) {
      // Component c maps to row (c - 1)/3 + 1 and column (c - 1)%3 + 1; for example c = 4 gives
      // (2, 1), matching the 3 i + j + 1 storage.
      const int i = (c - 1) / 3 + 1, j = (c - 1) % 3 + 1;  // row by row
      EXPECT_EQ(t.roaglq(i, j, 2, 2), 2.0) << c;
      EXPECT_EQ(t.roagnq(i, j, 2, 2), 3.0) << c;
      EXPECT_EQ(t.roaafq(i, j, 2, 2), 4.0) << c;
      // A total of 2 proves the single marker landed once and nowhere else.
      double sum = 0;
      for (double v : t.roaglq.vec()) sum += v;
      EXPECT_EQ(sum, 2.0) << c;
    }
  }
}

// The ROA tables print the wavenumbers of the IR and Raman tables: cm^-1 to
// hartree and back gives the same F10.2 field.
TEST(RoaArrangement, WavenumbersPrintAsGiven) {
  std::vector<double> wn;
  // Roughly 12,600 wavenumbers from -450 upward in steps of 0.37. Repeated addition makes most of
  // them values that are not round.
  for (double x = -450.0; x < 4200.0; x += 0.37) wn.push_back(x);
  const dmatrix none9(9, static_cast<int>(wn.size()), 1), none27(27, static_cast<int>(wn.size()), 1);
  const int n = static_cast<int>(wn.size());
  const roa_tensors t = arrange_roa_tensors(wn, none9, none9, none9, none27, n, n, 1);
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(fwrite("(F10.2)", {t.freq[i] * cm_per_hartree}), fwrite("(F10.2)", {wn[i]})) << wn[i];
  // -450 cm^-1 corresponds to about -0.00205036 hartree.
  EXPECT_NEAR(t.freq[0], -450.0 / 219474.63, 1e-9);
}

TEST(RoaArrangementDeath, AWithout27Components) {
  const roa_input in = make_input({500.0}, {0.05});
  // An A matrix with only 26 component rows.
  const dmatrix a26(26, 1, 1);
  std::ostringstream os;
  // calcvroa must exit with code 1 and print a message matching " MIRACLE !!!".
  EXPECT_EXIT(calcvroa(in.freqs, in.polar9, in.gao, in.glao, a26, 1, 1, 1, 1, in.frval, os, false, 2, 298.15),
              ::testing::ExitedWithCode(1), " MIRACLE !!!");
}

// ---- to atomic units ----------------------------------------------------------------------

TEST(RoaUnits, PolarizabilityAsFullTensorInAtomicUnits) {
  // Packed tensors of 6 components × 2 modes × 2 frequencies, holding -1, -0.75, -0.5, … in
  // storage order.
  dmatrix polar_dq(6, 2, 2);
  for (std::size_t i = 0; i < polar_dq.size(); ++i) polar_dq.vec()[i] = 0.25 * static_cast<double>(i) - 1.0;
  // polar9_dq starts with the wrong shape, filled with 99; create_polar9_dq must reshape it to 9 ×
  // 2 × 2.
  dmatrix polar9_dq(1, 1, 1, 1, 99.0);
  create_polar9_dq(polar_dq, polar9_dq);
  ASSERT_EQ(polar9_dq.extent(1), 9);
  ASSERT_EQ(polar9_dq.extent(2), 2);
  ASSERT_EQ(polar9_dq.extent(3), 2);
  // The packed index of (i, j), so both elements of a symmetric pair read the same packed entry.
  const int packed[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};  // xx xy xz yy yz zz
  for (int f = 1; f <= 2; ++f)
    for (int m = 1; m <= 2; ++m)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_EQ(polar9_dq(3 * i + j + 1, m, f), polar_dq(packed[i][j], m, f) * 0.08364070557633543);
  // 1 / (bohr^2 -> Angstrom^2 x sqrt(amu / electron mass))
  EXPECT_NEAR(0.08364070557633543 * 0.28002851810950685 * 42.69529809043858, 1.0, 1e-15);
}

TEST(RoaUnits, TensorSlicesScaledOnceEach) {
  // 27 components × 3 modes × 2 frequency slices, all set to 2.0.
  dmatrix x(27, 3, 2, 1, 2.0);
  scale_aten_dq(x, false, 2);
  scale_aten_dq(x, true, 1);
  for (int c = 1; c <= 27; ++c)
    for (int m = 1; m <= 3; ++m) {
      // After the two calls, which differ in flag and slice, slice 1 is scaled by 0.02342… and
      // slice 2 divided by 42.695…, each exactly once.
      EXPECT_EQ(x(c, m, 1), 2.0 * 0.023421782836174777);
      EXPECT_EQ(x(c, m, 2), 2.0 / 42.69529809043858);
    }
}

}  // namespace
}  // namespace qvk
