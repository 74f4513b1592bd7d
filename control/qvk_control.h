// qvk_control: the run-settings record `control_rec` and the control file
// qvk_control that carries it between qvkdefine, qvkdc and qvk.
//   qvkdefine: init_ctrl -> read_control (old file) -> menus -> copy_ctrl_to_*
//              -> write_control;  get_energy/get_spin fill energy and spin.
//   qvk:       init_ctrl -> read_control [-> read_control2] -> print_ctrl ->
//              read_restart (restart_ctrl) -> check_ctrl -> destroy_control.
// A second record, restart_ctrl, is filled by the restart-file reader from
// the restart header and compared with ctrl by check_ctrl.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"

namespace qvk {

// Settings records of the five quantum-chemistry programs (qcfiles/).
struct tm_ctrl_rec;    // Turbomole, qcfiles/qvk_turbomole.h
struct dal_ctrl_rec;   // Dalton, qcfiles/qvk_dalton.h
struct prog_ctrl_rec;  // ADF, Gaussian, Molpro

constexpr int max_dynfreq = 10;  // at most ten laser frequencies
constexpr int max_npoint = 1000000;  // at most this many points of a broadened spectrum ($npoint)

// Every setting of one calculation.  A default-constructed record is
// zero-filled (0, 0.0, false, empty texts, nothing set); init_ctrl gives the
// defaults of a run.  Texts are std::strings without blank padding (trailing
// blanks removed, leading blanks kept); a text's width in the file layout
// only decides where a value read from a file is cut.  A list is "set" when it is not empty; list
// entry k (from 1) is element [k - 1], nmodein(mode, component) is 1-based.
// Exactly the program records that are set are non-null.  Copying a record
// copies the program records it holds (deep copy).
// The step lengths [bohr] qvkdc accepts without CRAP_OK: the single-precision
// numbers 0.01 and 0.05 (0.0099999998 and 0.050000001 as doubles).
inline constexpr double cstep_low = static_cast<double>(0.01f);
inline constexpr double cstep_high = static_cast<double>(0.05f);

// What qvkdc takes on: a normal-mode run of at most 500 modes of at most 500
// atoms, and at most 1000 slave processes (a count of USE_NODES).
inline constexpr int max_dc_modes = 500;
inline constexpr int max_dc_mode_atoms = 500;
inline constexpr int max_dc_processes = 1000;

// The restart-file format version this QVK writes, x 100 (4.00).
inline constexpr int restart_version = 400;

struct control_rec {
  control_rec();
  ~control_rec();
  control_rec(const control_rec& other);
  control_rec& operator=(const control_rec& other);
  control_rec(control_rec&& other) noexcept;
  control_rec& operator=(control_rec&& other) noexcept;

  std::string title;                           // 132; "$title" (the next line)
  std::unique_ptr<tm_ctrl_rec> tm_ctrl;        // $progno 1
  std::unique_ptr<dal_ctrl_rec> dal_ctrl;      // $progno 2
  std::unique_ptr<prog_ctrl_rec> adf_ctrl;     // $progno 4
  std::unique_ptr<prog_ctrl_rec> gauss_ctrl;   // $progno 3
  std::unique_ptr<prog_ctrl_rec> molp_ctrl;    // $progno 5
  int ramanew = 0;         // number of Raman laser frequencies; 0: no Raman intensities
  int vroaew = 0;          // number of optical-activity laser frequencies; 0: none
  bool sumdeg = false;     // also report intensities summed over degenerate modes
  bool maxsym = false;     // rebuild symmetry-redundant distortions instead of computing them
  int version = 0;         // restart file format version x 100 (400: 4.00); no key
  int nvar = 0;            // number of Cartesian coordinates, 3 x atoms; set by the analysis driver
  int progno = 0;          // 1 Turbomole, 2 Dalton, 3 Gaussian, 4 ADF, 5 Molpro
  int calcno = 0;          // calculation type within the program
  int numderiv = 0;        // displacement steps per direction (1, 2, 3: 3-, 5-, 7-point formulas)
  double cstep = 0.0;      // Cartesian displacement step [bohr]
  double freqscale = 0.0;  // scaling factor of the wavenumbers
  std::string symmetry;    // 3; point group, lower case ("c1")
  std::string isosym;      // 3; point group of the isotope-substituted molecule, "def": none
  std::string dtype;       // 5; "centr", "fward" or "bward"
  std::string restartfile;  // 80; name of the restart file
  std::string choosenopt;   // 255; options of the node-selection command (qvkdefine only); no key
  std::string controlfile;  // 80; name of this control file; no key
  std::string rptype;       // 9; data plotted as Raman spectrum ("(ractivi)")
  std::string vroaptype;    // 9; data plotted as optical-activity spectrum ("(default)")
  std::string peaktype;     // 7; "lorentz" or "gauss"
  std::string dftfunc;      // 7; DFT functional of a Dalton run; no key
  double minfreq = 0.0;     // plotted range, lower end [cm-1]
  double maxfreq = 0.0;     // plotted range, upper end [cm-1]
  double width = 0.0;       // half-width of plotted peaks [cm-1]
  double theta = 0.0;       // scattering angle [degrees]
  int npoint = 0;           // points of a plotted spectrum
  double temp = 0.0;        // temperature [K]
  double press = 0.0;       // pressure [Pa]
  double energy = 0.0;      // total energy of the reference structure [hartree]; 0: not known
  double spin = 0.0;        // total spin S of the reference structure
  bool print_gaussian = false;
  bool print_mopac = false;
  bool print_mopxmol = false;
  bool print_xmol = false;
  bool print_symmetry = false;
  bool print_irred_at = false;
  bool print_irred_dist = false;
  bool print_cioslowski = false;
  bool print_force = false;
  bool print_hessian = false;
  bool print_dip = false;
  bool print_pol = false;
  bool print_gaten = false;
  bool print_rcs = false;
  bool print_vroa = false;
  bool print_gtenlao = false;  // set only by the output menu of qvkdefine; no key
  bool print_gtenao = false;   // as print_gtenlao
  bool print_aten = false;     // as print_gtenlao
  bool print_transrot = false;
  bool print_zpe = false;
  bool tmpdirclean = false;    // remove the single points' temporary directories (qvkdc); "$tempdirclean"
  bool logdirclean = false;    // remove the slaves' log files (qvkdc); "$logdirclean"
  bool print_thermo = false;
  double xmolsc1 = 0.0;        // scale factor of the mode vectors in the xmol file
  std::vector<double> dynfreq;  // laser frequencies [hartree] (0: static), at most 10; empty: not set
  std::vector<int> selectmode;  // per given normal mode: 1 = selected ($nummodes block)
  int nummodes = 0;            // normal modes given in the file; 0: Cartesian displacements
  int disptype = 0;            // displacement type of normal-mode steps (qvkdc)
  int lastqmatom = 0;          // last quantum-mechanical atom (qvkdc)
  int irescp = 0;              // carried through the file only
  std::string irescp_text;     // 255; the line after $irescp
  std::vector<double> freqin;  // wavenumber of each given normal mode [cm-1]
  dmatrix nmodein;             // nmodein(mode, component): x, y, z of atom 1, then atom 2, ...
  bool para = false;           // parallel Dalton run
  bool Atensor_0 = false;      // A-tensor values set to zero in the optical-activity results
};

// ---- life cycle ---------------------------------------------------------------
// Defaults of a run; nvar, print_gtenlao, print_gtenao, print_aten and para
// are left as they are.  The program records and lists become not set.
void init_ctrl(control_rec& ctrl);
// Releases tm_ctrl and dal_ctrl; the other program records and the lists stay.
void destroy_control(control_rec& ctrl);

// ---- the control file ----------------------------------------------------------
// Fills ctrl from the file named by ctrl.controlfile (components without a
// line keep their values).  $changemass lines: selatom and massatom receive
// atom number and mass [amu] in file order; without such lines they are left
// untouched.  With $progno 1 the Turbomole control file is read too.  Every
// problem is fatal.  `run_file`: the file is the one a run is analysed or
// prepared from, so the keys that decide the calculation ($progno, $calcno,
// $symmetry, $cstep, $numderiv) must each have their line; a file that only
// lends qvkdefine its default answers may leave them out.
void read_control(control_rec& ctrl, std::vector<int>& selatom, std::vector<double>& massatom,
                  bool run_file = true);
// The normal modes of the $nummodes block: nummodes, freqin, nmodein,
// selectmode.  The caller allocates the three lists (at least the file's
// number of modes, nmodein with at least 3 x natoms components); lists that
// are too small are a fatal message.
void read_control2(control_rec& ctrl, int natoms);
// Writes the file named by ctrl.controlfile (to a temporary file beside it,
// renamed over the old one; a failed write is fatal and leaves the old file).
// `out` (standard output when null) receives the closing message; nmodes is
// the number of entries of selectmode/freqin/nmodein looked at.
void write_control(const control_rec& ctrl, const molecule_t& molecule, std::ostream* out = nullptr,
                   int nmodes = 0);

// The temperatures [K] and pressures [Pa] QVK takes ($temp, $press, and the
// thermochemistry menu of qvkdefine): within them every value of the
// thermochemistry block is finite for any molecule, and the block's lines
// "Temperature  [K]" and "Pressure  [Pa]" (F15.2) show the setting itself
// (below 0.01 they would print 0.00).
inline constexpr double thermo_low = 0.01, thermo_high = 1.0e11;
// The scale factors QVK takes for the wavenumbers ($freqscale and the "sf"
// command of qvkdefine): 0.01 to 2.  The narrowest fields that print a
// wavenumber, F12.5 of the root tables of qvk.out and mopac.out, F11.4 of
// g98.out (right behind "Frequencies --") and F11.5 of xmol.XYZ.out, keep a
// blank before the value (or hold it at all) from -9999.99999 to
// 99999.99999; the harmonic wavenumbers of a molecule lie below 5000 cm-1
// either way (H2 has the highest, 4401 cm-1; the imaginary ones of a saddle
// point are smaller), so scaled by at most 2 every one stays inside, as do
// the zero-point energy and every value printed from them.  The total spin
// S ($total spin): 0 to 1E+8, the largest power of ten its field in
// qvk_control (F20.10) holds; R ln(2S + 1) and the line
// "Total spin quantum number" (F15.2) stay in their fields.  The scale of the
// mode vectors in the xmol file ($xmolsc1): at most 1000 either way, so each
// displacement (a unit vector's component times it) fits its F10.4.
inline constexpr double freqscale_low = 0.01, freqscale_high = 2.0;
inline constexpr double spin_high = 1.0e8;
inline constexpr double xmolsc1_limit = 1000.0;

// The fixed fields write_control puts the typed reals in.  A value too wide
// for its field is written as asterisks, which qvk and qvkdc refuse or read
// as 0; qvkdefine refuses such a value where it is typed (control_fits).
enum class ctrl_field { cstep, minfreq, maxfreq, width, freqscale, temp, theta, press, dynfreq, mass };
// The edit descriptor of the field ("F12.8" for cstep).
std::string_view field_of(ctrl_field f);
// True when `v` is finite and fits its field; `back` (when given) receives
// the value the file then holds (the value rounded to the field's decimals).
bool control_fits(ctrl_field f, double v, double* back = nullptr);

// ---- hand-over between ctrl and the selected program's record ---------------------
// The target record must be set.
void copy_ctrl_to_tm(control_rec& ctrl);
void copy_ctrl_to_dal(control_rec& ctrl);
void copy_ctrl_to_gauss(control_rec& ctrl);
void copy_ctrl_to_adf(control_rec& ctrl);
void copy_ctrl_to_molp(control_rec& ctrl);
void copy_tm_to_ctrl(control_rec& ctrl);

// ---- report and restart compatibility ---------------------------------------------
// The restart header's intensity mode of a record: ramanew when > 0, else
// 1000 + vroaew when vroaew > 0, else 0.
int restart_inputpol(const control_rec& ctrl);
void print_ctrl(const control_rec& ctrl, std::ostream* unit = nullptr);
// The line on standard error of a restart file that cannot belong to the
// run (say_fatal): "incompatible restart file: <what changed>", from the
// report's "ERROR: <what> has been changed !".
void say_incompatible_restart(std::string_view error);
// Stops with "incompatible restart file" when the restart header (restart_ctrl)
// cannot belong to the run, tested in this order: newer version, other cstep,
// numderiv, nvar, intensity mode or number of laser frequencies.
// restart_ctrl carries the header's intensity mode `inputpol` in ramanew and
// vroaew (restart_inputpol above; the restart reader stores it so):
//   inputpol 0: both 0;  1..999: ramanew = inputpol;  1000 + n: vroaew = n
//   (1000 alone, the form qvkdc writes for one static frequency: vroaew = 1).
// The frequency test applies only when the run asks for intensities
// (inputpol of ctrl > 0); a file with polarizabilities serves a run without.
void check_ctrl(const control_rec& restart_ctrl, const control_rec& ctrl, std::ostream* unit = nullptr);
// After check_ctrl, for a run that asks for intensities: stops the same way
// when a laser frequency that the restart file's block headers record
// (restart_ctrl.restartfile; its units from restart_ctrl.nvar and nummodes)
// differs from the run's (ctrl.dynfreq; without a list one static
// frequency), naming the frequency and both values [hartree].
void check_laser_frequencies(const control_rec& restart_ctrl, const control_rec& ctrl, std::ostream* unit = nullptr);

// ---- energy and spin of an earlier run --------------------------------------------
// Each ends with a defined value: the one found, or 0 after a level-0 warning.
// An energy of exactly 0 means "not known": no molecule has it.  Where it is
// not known, qvkdefine's warning and qvk's thermochemistry say so with this
// line, which names the key of qvk_control that supplies it.
inline constexpr std::string_view energy_unknown =
    "Electronic energy not known: give it in Hartree on the line \"$total electronic energy\" of qvk_control";
void get_energy(std::string_view file, double& energy, std::ostream* out = nullptr);      // [hartree]
void get_energy_mp2(std::string_view file, double& energy, std::ostream* out = nullptr);  // [hartree]
void get_spin(std::string_view file, double& spin, std::ostream* out = nullptr);
void get_dalenergy(double& energy, std::string_view file, int calcno);  // [hartree]
void get_dalescf(double& energy, std::string_view file, int calcno);    // [hartree]

}  // namespace qvk
