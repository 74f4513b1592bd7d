// qvk_spectrum tables: IR intensities, Raman activities, Raman cross
// sections and the normal modes, as they appear in qvk.out.  They read the
// spectrum records and write lines; nothing is computed or changed here.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/qvk_spectrum.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"

namespace qvk {

namespace {

// Every table writes to the given stream, or to standard output when the pointer is null.
std::ostream& stream(std::ostream* out) { return out ? *out : std::cout; }

// The label as a 5-character text (the A5 columns show it left-aligned).
std::string irrep5(const std::string& s) {
  // Longer labels are cut to five characters and shorter ones padded with blanks, so "A1" becomes
  // "A1" plus three blanks and the A5 column stays aligned.
  std::string t = s.substr(0, std::min<std::size_t>(s.size(), 5));
  t.resize(5, ' ');
  return t;
}

// Every entry must hold Raman data of laser frequency ifreq.
void need_raman(std::string_view routine, const spectrum_t& spectrum, int ifreq) {
  // Every entry is checked before any line is written, so a missing slice is reported through
  // serror rather than read out of range by raman_at. An ifreq below 1 fails for any non-empty
  // spectrum, and an empty spectrum passes.
  for (const auto& e : spectrum)
    if (ifreq < 1 || static_cast<std::size_t>(ifreq) > e.raman.size())
      serror(routine, 2, "No Raman data for laser frequency " + std::to_string(ifreq) + ".");
}

// ifreq counts from 1, so ifreq 1 reads raman[0]. Callers run need_raman first, because the vector
// is indexed without a check.
const raman_rec& raman_at(const spectrum_rec& e, int ifreq) { return e.raman[static_cast<std::size_t>(ifreq - 1)]; }

}  // namespace

void print_ir(const spectrum_t& spectrum, std::ostream* out) {
  std::ostream& os = stream(out);
  os << '\n' << " Infrared intensities:\n" << " ---------------------\n" << '\n';
  const char* head = "(3X,5(A,' | '),A)";
  fput(os, head, {"mode", "irrep", "mode no. in", "wavenumber", "ir intensity", "rel. int."});
  fput(os, head, {"no. ", "     ", "this irrep ", "  [1/cm]  ", "  [km/mol]  ", "         "});
  fput(os, "(3X,5('-'),'|',7('-'),'|',13('-'),'|',12('-'),'|',14('-'),'|',11('-'))");
  // The printed mode number is the position in the array, counted from 1, and is independent of
  // irrep_no.
  int i = 0;
  for (const auto& e : spectrum) {
    const std::string irrep = irrep5(e.irrep);
    fput(os, "(2X,I5,' | ',A5,' | ',I11,' | ',F10.2,' | ',F12.6,' | ',F9.4)",
         {++i, irrep, e.irrep_no, e.wavenumber, e.ir_int, e.rel_ir});
  }
}

void print_ir_nosym(const spectrum_t& spectrum, std::ostream* out) {
  std::ostream& os = stream(out);
  os << '\n' << " Infrared intensities:\n" << " ---------------------\n" << '\n';
  const char* head = "(3X,3(A,' | '),A)";
  fput(os, head, {"mode", "wavenumber", "ir intensity", "rel. int."});
  fput(os, head, {"no. ", "  [1/cm]  ", "  [km/mol]  ", "         "});
  fput(os, "(3X,5('-'),'|',12('-'),'|',14('-'),'|',11('-'))");
  int i = 0;
  for (const auto& e : spectrum)
    fput(os, "(2X,I5,' | ',F10.2,' | ',F12.6,' | ',F9.4)", {++i, e.wavenumber, e.ir_int, e.rel_ir});
}

void print_raman(const spectrum_t& spectrum, int ifreq, std::ostream* out) {
  need_raman("print_raman", spectrum, ifreq);
  std::ostream& os = stream(out);
  os << '\n'
     << " Raman activities, and depolarization ratios:\n"
     << " --------------------------------------------\n"
     << '\n';
  const char* head = "(3X,6(A,' | '),A)";
  fput(os, head, {"mode", "irrep", "mode no. in", "wavenumber", "raman activity", "rel. act.", "depol. ratio"});
  const std::string unit = "  [A\xB0^4/amu]  ";  // 0xB0: the degree sign of ISO 8859-1
  fput(os, head, {"no. ", "     ", "this irrep ", "  [1/cm]  ", unit, "         ", " "});
  fput(os, "(3X,5('-'),'|',7('-'),'|',13('-'),'|',12('-'),'|',16('-'),'|',11('-'),'|',14('-'))");
  const char* row = "(2X,I5,' | ',A5,' | ',I11,' | ',F10.2,' | ',F14.6,' | ',F9.4,' | ',F12.6)";
  const char* row_text = "(2X,I5,' | ',A5,' | ',I11,' | ',F10.2,' | ',F14.6,' | ',F9.4,' | ',A)";
  int i = 0;
  for (const auto& e : spectrum) {
    const raman_rec& r = raman_at(e, ifreq);
    const std::string irrep = irrep5(e.irrep);
    ++i;
    // The tolerance lets a ratio that is 0.75 up to rounding still print as a number. For example,
    // 0.7500003 prints with digits, while 0.7500006 gets the error text.
    if (r.depol >= 0.0 && r.depol < 0.7500005) {
      fput(os, row, {i, irrep, e.irrep_no, e.wavenumber, r.activity, r.rel_act, r.depol});
    } else if (r.depol >= 0.0) {
      fput(os, row_text, {i, irrep, e.irrep_no, e.wavenumber, r.activity, r.rel_act, "ERROR! Depol. ratio > 0.75 !"});
    } else {  // -1.0 (inactive), and a ratio that is not a number
      fput(os, row_text, {i, irrep, e.irrep_no, e.wavenumber, r.activity, r.rel_act, "(Raman inactive)"});
    }
  }
}

void print_rcs(const spectrum_t& spectrum, int ifreq, bool static_laser, double theta, std::ostream* out) {
  need_raman("print_rcs", spectrum, ifreq);
  std::ostream& os = stream(out);
  os << "\n\n\n"
     << " Raman intensities, and differential Raman scattering cross sections:\n"
     << " " << std::string(67, '-') << '\n'
     << '\n';
  // The flag comes from the caller, for example the result of print_laser_heading. It only adds
  // the note that the 514.5 nm wavelength replaces a static laser.
  if (static_laser) {
    os << "    For static polarizabilities, a wavelength of\n"
       << "    the incident laser beam of 514.5 nm will be\n"
       << "    used to calculate scattering cross sections\n"
       << '\n';
  }
  os << '\n';
  fput(os, "(A,F5.1,A)", {"  Scattering angle theta = ", theta, " deg"});
  os << '\n';
  os << "     quantity  | pol. incident beam   | analyzer\n"
     << "    -----------|----------------------|---------------------\n"
     << "     (per,u)   | perp. to scat. plane | none    \n"
     << "     (per,per) | perp.                | perp. to scat. plane\n"
     << "     (per,par) | perp.                | parallel\n"
     << "     (par,par) | parallel             | parallel\n"
     << "     (par,u)   | parallel             | none\n"
     << "     (nat,u)   | none ('natural')     | none\n";
  os << '\n'
     << "     not calculated:\n"
     << "     (par,per) | parallel             | perp.    | = (per,par)\n"
     << "     (nat,per) | none                 | perp.    | = (per,u)/2\n"
     << "     (nat,par) | none                 | parallel | = (par,u)/2\n";
  os << '\n'
     << "     For theta = 90.0 deg : (par,par) = (per,par) = (par,per)\n"
     << "                            (par,u)   = 2*(per,par) \n";
  os << '\n'
     << "   norm. cr. sect. : normalized differential cross section = (per,u) * (wavenumber_0 - wavenumber_i)^(-4)\n"
     << "   relcross        : relative normalized differential cross section, compared to the Q-branch of "
        "Dinitrogen (5.05d-60 m^6/sr)\n"
     << std::string(21, ' ')
     << "(reference cross section of the dinitrogen Q-branch in the gas phase)\n"
     << "   rel. int        : relative intensity = (per,u)/max(per,u)\n";
  os << '\n';
  fput(os, "(3X,6(A,' | '),A)",
       {"mode", "irrep", "wavenumber", "        absolute differential cross sections [10^-36 m^2/sr]         ",
        "norm. cr. sect.", "rel. int", "relcross"});
  fput(os, "(3X,11(A,' | '),A)",
       {"no. ", "     ", "  [1/cm]  ", " (per,u) ", "(per,per)", "(per,par)", "(par,par)", " (par,u) ", " (nat,u) ",
        "[10^-60 m^6/sr]", "        ", "          "});
  fput(os, "(3X,5('-'),'|',7('-'),'|',12('-'),'|',6(11('-'),'|'),17('-'),'|',10('-'),'|',12('-'))");
  int i = 0;
  for (const auto& e : spectrum) {
    const raman_rec& r = raman_at(e, ifreq);
    const std::string irrep = irrep5(e.irrep);
    // The factors 1e36 and 1e60 put the values into the units of the header. For example, a per_u
    // of 2.5e-36 m^2/sr prints as 2.500.
    fput(os, "(2X,I5,' | ',A5,' | ',F10.2,' | ',6(F9.3,' | '),F15.4,' | ',F8.4,' | ',F10.4)",
         {++i, irrep, e.wavenumber, r.per_u * 1e36, r.per_per * 1e36, r.per_par * 1e36, r.par_par * 1e36,
          r.par_u * 1e36, r.nat_u * 1e36, r.norm_cross * 1e60, r.rel_int, r.relcross});
  }
}

void print_norm_modes(const spectrum_t& spectrum, const molecule_t& molecule, std::ostream* out) {
  std::ostream& os = stream(out);
  // An empty spectrum prints nothing, which also keeps spectrum[0] from being read below.
  if (spectrum.empty()) return;
  const int nmodes = static_cast<int>(spectrum.size());
  // The first mode fixes the number of coordinate rows. Shorter modes are padded with 0.0 when
  // printed, and longer ones are cut.
  const int ncoord = static_cast<int>(spectrum[0].norm_mode.size());
  constexpr int per_block = 6;
  constexpr int per_page = 40;
  // Page marks between blocks are written only for more than 25 coordinate rows, that is, from
  // nine atoms on.
  const bool page_breaks = ncoord > 25;

  static const char* const atorbs[3] = {"x ", "y ", "z "};
  std::vector<int> natom(static_cast<std::size_t>(ncoord));
  std::vector<std::string> itext(static_cast<std::size_t>(ncoord)), jtext(static_cast<std::size_t>(ncoord));
  for (int k = 1; k <= ncoord; ++k) {
    // For coordinate k, counted from 1, (k + 2) / 3 gives the atom and k - 3(a - 1) gives 1, 2 or
    // 3 for x, y or z. For example, k = 5 gives atom 2 with label "y ".
    const int a = (k + 2) / 3;
    natom[static_cast<std::size_t>(k - 1)] = a;
    itext[static_cast<std::size_t>(k - 1)] = atorbs[k - 3 * (a - 1) - 1];
    // A coordinate beyond the molecule's atoms gets a blank symbol. Symbols are padded or cut to
    // the two characters of the A2 field.
    std::string sym = static_cast<std::size_t>(a) <= molecule.size() ? molecule[static_cast<std::size_t>(a - 1)].symbol : "";
    sym.resize(2, ' ');
    jtext[static_cast<std::size_t>(k - 1)] = sym;
  }

  // The modes go in blocks of at most six. For example, 14 modes give the blocks 1-6, 7-12 and
  // 13-14.
  for (int first = 1; first <= nmodes; first += per_block) {
    const int last = std::min(first + per_block - 1, nmodes);
    std::vector<fitem> items;
    for (int m = first; m <= last; ++m) items.emplace_back(m);
    fput(os, "(4(/),3X,' root no.',I5,9I12)", items);
    items.clear();
    for (int m = first; m <= last; ++m) items.emplace_back(spectrum[static_cast<std::size_t>(m - 1)].wavenumber);
    fput(os, "(/,8X,10F12.5)", items);
    os << "  \n";
    for (int k = 1; k <= ncoord; ++k) {
      const auto kk = static_cast<std::size_t>(k - 1);
      items.clear();
      items.emplace_back(itext[kk]);
      items.emplace_back(jtext[kk]);
      items.emplace_back(natom[kk]);
      for (int m = first; m <= last; ++m) {
        const auto& v = spectrum[static_cast<std::size_t>(m - 1)].norm_mode;
        items.emplace_back(kk < v.size() ? v[kk] : 0.0);
      }
      fput(os, "(2(1X,A2),I4,F10.5,10F12.5)", items);
      // A line holding "1" is written after every 40th coordinate row of a block, but never after
      // the block's last row.
      if (k % per_page == 0 && k < ncoord) os << "1\n";
    }
    // A page mark between blocks is written only when page_breaks is set, and never after the
    // final block.
    if (last < nmodes && page_breaks) os << "1\n";
  }
}

}  // namespace qvk
