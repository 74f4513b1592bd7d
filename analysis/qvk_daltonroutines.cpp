// qvk_daltonroutines: Raman and ROA invariants of one mode and the
// per-frequency ROA tables.
#include "analysis/qvk_daltonroutines.h"

#include <cmath>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"

namespace qvk {

namespace {

// The means multiply the trace by this constant instead of dividing by 3, which keeps the fixed
// operation order.
constexpr double third = 0.3333333333333333;

// Element (i, j) of a 3 x 3 tensor, (k, l, j) of a 3 x 3 x 3 one (indices from 1).
inline double t2(tensor2 t, int i, int j) { return t[(i - 1) + 3 * (j - 1)]; }
// t3 uses the same first-index-fastest layout as t2. For example, (2,3,1) maps to offset 1 + 6 + 0
// = 7.
inline double t3(tensor3 t, int k, int l, int j) { return t[(k - 1) + 3 * (l - 1) + 9 * (j - 1)]; }

// The Levi-Civita symbol epsilo(i, k, l), first index fastest.
struct levi_civita {
  // Every entry starts at zero, so any index triple with a repeated index stays 0. Only the six
  // permutations below are set.
  double v[27] = {};
  constexpr levi_civita() {
    // The even permutations of (1,2,3) get +1 and the odd ones get -1.
    v[0 + 3 * 1 + 9 * 2] = 1.0;   // (1,2,3)
    v[1 + 3 * 2 + 9 * 0] = 1.0;   // (2,3,1)
    v[2 + 3 * 0 + 9 * 1] = 1.0;   // (3,1,2)
    v[0 + 3 * 2 + 9 * 1] = -1.0;  // (1,3,2)
    v[1 + 3 * 0 + 9 * 2] = -1.0;  // (2,1,3)
    v[2 + 3 * 1 + 9 * 0] = -1.0;  // (3,2,1)
  }
  // The indices are 1-based with the first index fastest, matching t3, so betaa can pair
  // epsilo(i,k,l) with t3(a,k,l,j) directly.
  constexpr double operator()(int i, int k, int l) const { return v[(i - 1) + 3 * (k - 1) + 9 * (l - 1)]; }
};
// The table is built at compile time and shared by every betaa call.
constexpr levi_civita epsilo;

// One record of the tables through the format unit, with the report's own
// spelling of values that are not finite ("Inf", "-Inf", "NaN" right-aligned
// in their field, where gfortran writes "Infinity"; the format unit already
// writes a negative zero without its sign).  No text of these tables contains
// "Infinity".
void put(std::ostream& os, std::string_view format, std::initializer_list<fitem> items) {
  // The line is formatted first, then patched. "-Infinity" is replaced before "Infinity"; in the
  // other order the minus sign would be stranded as "-     Inf". Each replacement is exactly as
  // long as the text it replaces (9 and 8 characters), so column alignment is kept.
  std::string line = fwrite(format, items);
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"-Infinity", "     -Inf"},
                          std::pair<std::string_view, std::string_view>{"Infinity", "     Inf"}}) {
    // The next search starts after the inserted text, so a replacement is never scanned again.
    for (auto pos = line.find(from); pos != std::string::npos; pos = line.find(from, pos + to.size()))
      line.replace(pos, from.size(), to);
  }
  os << line;
}

// This builds a run of n hyphens; the heading uses 72 of them as its underline.
std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

}  // namespace

// ---- invariants ----------------------------------------------------------------------

double betagm(tensor2 alfa, tensor2 gm) {
  // The subtracted term, summed over all nine (i,j) pairs, equals trace(alfa) times trace(gm). For
  // example, with alfa = gm = identity, each diagonal pair gives 3 - 1 = 2 (total 6) and each of
  // the six off-diagonal pairs gives -1 (total -6). The result is 0, so an isotropic tensor has no
  // anisotropy.
  double sum = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      sum = sum + ((3.0 * t2(alfa, i, j)) * t2(gm, i, j) - t2(alfa, i, i) * t2(gm, j, j)) * 0.5;
  return sum;
}

double betaal(tensor2 alfa) {
  // In value this equals betagm(alfa, alfa); the loop is written out with its own grouping of the
  // products.
  double sum = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      sum = sum + (t2(alfa, i, j) * (t2(alfa, i, j) * 3.0) - t2(alfa, i, i) * t2(alfa, j, j)) * 0.5;
  return sum;
}

double betaa(tensor2 alfa, tensor3 a, double w0) {
  // Half the laser frequency is folded into every term, so w0 = 0 gives beta(A)^2 = 0.
  const double h = w0 * 0.5;
  double sum = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k)
        for (int l = 1; l <= 3; ++l) sum = sum + ((h * t2(alfa, i, j)) * epsilo(i, k, l)) * t3(a, k, l, j);
  return sum;
}

// Starting from 0.0 and adding the diagonal left to right fixes the rounding order.
double alfmn(tensor2 alfa) { return (((0.0 + t2(alfa, 1, 1)) + t2(alfa, 2, 2)) + t2(alfa, 3, 3)) * third; }

double gmmn(tensor2 gm) { return (((0.0 + t2(gm, 1, 1)) + t2(gm, 2, 2)) + t2(gm, 3, 3)) * third; }

double raminn(double a, double b) { return 7.0 * b + (a * a) * 45.0; }

double raminl(double a, double b) { return 4.0 * b + (a * a) * 45.0; }

double depoln(double a, double b) {
  const double d = 7.0 * b + (a * a) * 45.0;
  // The guard covers a zero-intensity mode (a = b = 0), which returns 0 rather than dividing by
  // zero. For example, a = 0 and b = 1 give 6/7, about 0.857.
  return d > 0.0 ? (b * 6.0) / d : 0.0;
}

double depoll(double a, double b) {
  const double d = 4.0 * b + (a * a) * 45.0;
  // With a = 0 and b = 1 this gives 3/4, the largest value the linear-polarisation ratio can
  // reach.
  return d > 0.0 ? (b * 3.0) / d : 0.0;
}

// ba + ba forms 2 ba. Every difference parameter is scaled by the same roa_k.
double deltaz(double bg, double ba) { return (6.0 * bg - (ba + ba)) * roa_k; }

double deltax(double bg, double ba, double a, double g) { return ((7.0 * bg + (a * 45.0) * g) + ba) * roa_k; }

double delta0(double bg, double ba, double a, double g) { return ((4.0 * bg + (a * 180.0) * g) - 4.0 * ba) * roa_k; }

double deltab(double bg, double ba) { return (8.0 * ba + 24.0 * bg) * roa_k; }

// A non-positive intensity gives a CID of 0, so the CID tables never divide by zero.
double cid(double d, double i) { return i > 0.0 ? (d / i) * 0.5 : 0.0; }

double boltzk(double w, double temp) {
  // 1/temp is formed before the multiplication. For temp = 0 and w > 0, x becomes infinite and the
  // factor is 1.
  const double x = (w * hartree2kelvin) * (1.0 / temp);
  return 1.0 - std::exp(0.0 - x);
}

double crossk(double w0, double w) {
  const double t = w0 - w;
  // The cube is formed as t(t t). When w exceeds w0, the factor is negative.
  return (w0 * (t * (t * t))) / ((w * 180.0) * c_au_cubed);
}

// ---- the report ------------------------------------------------------------------------

void vibro1_mod(int nf, std::span<const double> freq, const dmatrix& roaafq, const dmatrix& roagnq,
                const dmatrix& roaglq, const dmatrix& roaaq, int nmode, std::span<const double> frval,
                std::ostream& unit, vroa_work& work, bool atensor_0, int progno, double temp) {
  // All four tensors must share this fourth extent, the number of mode slots.
  const int nm = roaafq.extent(4);
  // extent(3) only has to reach nf, so the arrays may hold more frequency slots than are printed.
  auto fits = [&](const dmatrix& t, int rows, int cols) {
    return t.extent(1) == rows && t.extent(2) == cols && t.extent(3) >= nf && t.extent(4) == nm;
  };
  // nmode may be smaller than nm. freq and frval need only nmode and nf entries.
  if (nf < 0 || nmode < 0 || nmode > nm || !fits(roaafq, 3, 3) || !fits(roagnq, 3, 3) || !fits(roaglq, 3, 3) ||
      !fits(roaaq, 9, 3) || freq.size() < static_cast<std::size_t>(nmode) ||
      frval.size() < static_cast<std::size_t>(nf)) {
    serror("vibro1_mod", 2,
           "The optical-activity tensors do not match " + std::to_string(nmode) + " modes and " +
               std::to_string(nf) + " laser frequencies");
    // After a mismatch the routine returns without touching work or writing any table.
    return;
  }
  // Each work vector gets nm zeroed entries, not nmode. Slots nmode+1..nm stay 0 for every
  // frequency.
  for (std::vector<double>* v :
       {&work.almn, &work.bal, &work.conver, &work.boltz, &work.bgml, &work.bgmnl, &work.ba, &work.gmmnl,
        &work.gmmnnl, &work.rminn, &work.dpoln, &work.dzl, &work.dznl, &work.dxl, &work.dxnl, &work.d0l,
        &work.d0nl, &work.dbl, &work.dbnl, &work.czl, &work.cznl, &work.cxl, &work.cxnl, &work.c0l, &work.c0nl,
        &work.cbl, &work.cbnl})
    v->assign(static_cast<std::size_t>(nm), 0.0);

  // progno 1 chooses the length/velocity headings; any other value chooses the London/no-London
  // ones.
  const bool tm = progno == 1;
  for (int f = 1; f <= nf; ++f) {
    const double w0 = frval[f - 1];
    // This views mode m's polarizability derivative at frequency f as nine values, first index
    // fastest.
    auto alfa = [&](int m) { return tensor2(roaafq.col(1, f, m), 9); };
    // 1. Raman invariants and frequency factors
    for (int m = 1; m <= nmode; ++m) {
      const std::size_t i = m - 1;
      work.almn[i] = alfmn(alfa(m));
      work.bal[i] = betaal(alfa(m));
      // The conversion factor depends on this frequency's w0, so it is recomputed for every f.
      work.conver[i] = crossk(w0, freq[i]);
      work.boltz[i] = boltzk(freq[i], temp);
    }
    // 2. heading; the static call (w0 = 0) shows an infinite wavelength
    put(unit, "(/,2X,A,F9.6,A,F9.2,A)",
        {"Raman Optical Activity properties for freq.  ", w0, " au  =", roa_hartree_nm / w0, " nm"});
    put(unit, "(2X,A)", {dashes(72)});
    // 3. ROA invariants, differences and CIDs
    for (int m = 1; m <= nmode; ++m) {
      const std::size_t i = m - 1;
      const tensor2 gl(roaglq.col(1, f, m), 9), gnl(roagnq.col(1, f, m), 9);
      const tensor3 a(roaaq.col(1, f, m), 27);
      work.bgml[i] = betagm(alfa(m), gl);
      work.bgmnl[i] = betagm(alfa(m), gnl);
      // With atensor_0 set, betaa is not evaluated at all, and every difference uses ba = 0.
      work.ba[i] = atensor_0 ? 0.0 : betaa(alfa(m), a, w0);
      work.gmmnl[i] = gmmn(gl);
      work.gmmnnl[i] = gmmn(gnl);
      work.rminn[i] = raminn(work.almn[i], work.bal[i]);
      work.dpoln[i] = depoln(work.almn[i], work.bal[i]);
      work.dzl[i] = deltaz(work.bgml[i], work.ba[i]);
      work.dznl[i] = deltaz(work.bgmnl[i], work.ba[i]);
      work.dxl[i] = deltax(work.bgml[i], work.ba[i], work.almn[i], work.gmmnl[i]);
      work.dxnl[i] = deltax(work.bgmnl[i], work.ba[i], work.almn[i], work.gmmnnl[i]);
      work.d0l[i] = delta0(work.bgml[i], work.ba[i], work.almn[i], work.gmmnl[i]);
      work.d0nl[i] = delta0(work.bgmnl[i], work.ba[i], work.almn[i], work.gmmnnl[i]);
      work.dbl[i] = deltab(work.bgml[i], work.ba[i]);
      work.dbnl[i] = deltab(work.bgmnl[i], work.ba[i]);
      // Whenever the denominator is positive this equals 6 beta(alfa)^2. For example, a = 0 and b
      // = 1 give dpoln = 6/7 and rminn = 7, so the product is 6.
      const double depol_int = work.dpoln[i] * work.rminn[i];  // "DepolInt.", 6 beta(alfa)^2
      const double back_int = work.rminn[i] + work.rminn[i];   // "180/0Int."
      // Each geometry divides by its own intensity: polarized by the depolarized intensity,
      // depolarized by 45a^2+7b, and forward/backward by twice that.
      work.czl[i] = cid(work.dzl[i], depol_int);
      work.cznl[i] = cid(work.dznl[i], depol_int);
      work.cxl[i] = cid(work.dxl[i], work.rminn[i]);
      work.cxnl[i] = cid(work.dxnl[i], work.rminn[i]);
      work.c0l[i] = cid(work.d0l[i], back_int);
      work.c0nl[i] = cid(work.d0nl[i], back_int);
      work.cbl[i] = cid(work.dbl[i], back_int);
      work.cbnl[i] = cid(work.dbnl[i], back_int);
    }
    // 4. the Raman table
    put(unit, "(A)", {" "});
    put(unit, "(A)", {" note: Depolarization Ratio for right-angle scattering,"});
    put(unit, "(A)", {"       natural or circ.pol. incident light (=par/per):"});
    put(unit, "(A)", {"       DepRatio = (6*BETA**2)/(45*ALFMN**2 + 7*BETA**2)"});
    put(unit, "(A)", {" "});
    put(unit, "(/,3X,A)", {"**** Raman invariants and Intensity Parameters (A**4amu**-1) ****"});
    put(unit, "(/,1X,A,/)", {"Mode  Freq.     Alpha**2   Beta(a)**2   Pol.Int. DepolInt. 180/0Int.  DepRatio"});
    for (int m = 1; m <= nmode; ++m) {
      const std::size_t i = m - 1;
      // Alpha**2 is printed as the square of the mean polarizability. Frequencies are converted
      // from hartree to wavenumbers only for printing.
      put(unit, "(I4,F10.2,2F12.6,4F10.4)",
          {m, freq[i] * hartree2wavenumber, (work.almn[i] * work.almn[i]) * roa_a4amu, work.bal[i] * roa_a4amu,
           work.rminn[i] * roa_a4amu, (work.rminn[i] * work.dpoln[i]) * roa_a4amu,
           (2.0 * work.rminn[i]) * roa_a4amu, work.dpoln[i]});
    }
    // 5. the ROA tables
    put(unit, "(/,3X,A)", {"**** ROA invariants (*E6, in A**4amu**-1) ****"});
    put(unit, "(/,1X,A,/)",
        {tm ? "Mode   Freq.     a*Gm(Len)  a*Gm(Vel)   Beta(Gm)**2 (Len/Vel)  Beta(A)**2"
            : "Mode   Freq.     a*Gm(Lon)  a*Gm(noL)   Beta(Gm)**2 (L/noL)    Beta(A)**2"});
    for (int m = 1; m <= nmode; ++m) {
      const std::size_t i = m - 1;
      put(unit, "(I4,1X,F8.2,2F12.4,3F12.2)",
          {m, freq[i] * hartree2wavenumber, (work.almn[i] * work.gmmnl[i]) * roa_e6,
           (work.almn[i] * work.gmmnnl[i]) * roa_e6, work.bgml[i] * roa_e6, work.bgmnl[i] * roa_e6,
           work.ba[i] * roa_e6});
    }
    put(unit, "(/,3X,A)", {"**** Conversion Factor to Cross Section (*E13) and Boltzmann Factor"});
    put(unit, "(/,1X,A,/)", {"Mode  Freq.     ConverFac(*E13)   BoltzFac"});
    for (int m = 1; m <= nmode; ++m) {
      const std::size_t i = m - 1;
      put(unit, "(I4,F10.2,F14.6,F16.8)",
          {m, freq[i] * hartree2wavenumber, work.conver[i] * roa_e13, work.boltz[i]});
    }

    // Both difference-parameter blocks share this header; the CID blocks have their own headers.
    const char* delta_header = "Mode   Frequency     DELTApar      DELTAperp      DELTA0       DELTA180";
    struct block {
      const char* title;
      const char* header;
      // The pointers refer to the work vectors themselves, and they stay valid because work
      // outlives the loop body.
      const std::vector<double>* v[4];  // par, perp, 0, 180
      double scale;
    };
    // The blocks print in this order: the length/London differences, their CIDs, the
    // velocity/no-London differences, then their CIDs. The CID scale of 1000 matches the "*E3" in
    // their titles.
    const block blocks[4] = {
        {tm ? "**** Difference Parameter R-L (A**4amu**-1) (Length repr.) ****"
            : "**** Difference Parameter R-L (A**4amu**-1) (London orbitals) ****",
         delta_header, {&work.dzl, &work.dxl, &work.d0l, &work.dbl}, roa_a4amu},
        {tm ? "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (Length) ***"
            : "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3) (London) ***",
         "Mode   Frequency      CID(par)      CID(perp)     CID(0)       CID(180)",
         {&work.czl, &work.cxl, &work.c0l, &work.cbl}, 1000.0},
        {tm ? "**** Difference Parameter R-L (A**4amu**-1) (Velocity) ****"
            : "**** Difference Parameter R-L (A**4amu**-1) (NoLondon) ****",
         delta_header, {&work.dznl, &work.dxnl, &work.d0nl, &work.dbnl}, roa_a4amu},
        {tm ? "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (Velocity) ***"
            : "*** Circular Intensity difference CID=(R-L)/(2*Int) (*E3)  (NoLon) ***",
         "Mode   Frequency      CID(par)    CID(perp)     CID(0)       CID(180)",
         {&work.cznl, &work.cxnl, &work.c0nl, &work.cbnl}, 1000.0},
    };
    for (const block& b : blocks) {
      put(unit, "(/,3X,A,//,2X,A,/)", {b.title, b.header});
      for (int m = 1; m <= nmode; ++m) {
        const std::size_t i = m - 1;
        put(unit, "(1X,I4,2X,F10.2,4F14.6)",
            {m, freq[i] * hartree2wavenumber, (*b.v[0])[i] * b.scale, (*b.v[1])[i] * b.scale,
             (*b.v[2])[i] * b.scale, (*b.v[3])[i] * b.scale});
      }
    }
  }
  // This closing line is written once, after all frequencies, and also when nf is 0.
  put(unit, "(/,3X,A/)", {"**** For definitions, see the DALTON manual and references therein. ****"});
}

}  // namespace qvk
