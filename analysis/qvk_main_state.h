// qvk_main_state: the run-wide state of the analysis program and its stages.
// qvk_main owns one qvk_run for the whole process and hands it to the stages
// in this order:
//   startup -> [intensities-only: intensities_only_setup]
//           -> [full: symmetry_setup -> hessian_stage -> property_derivatives
//               (central differences only) -> isotopomer_symmetry]
//           -> mode_analysis (loop over representations: modes, intensities,
//              optical activity, spectrum assembly)
//           -> report_phase
// Only the qvk_main units include this header.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/qvk_gnuplot.h"
#include "analysis/qvk_spectrum.h"
#include "control/qvk_control.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_projection.h"
#include "symmetry/qvk_representation.h"

namespace qvk {

struct qvk_run {
  // qvk.out, open from the start-up to the end of the run: a temporary file
  // beside it that replaces it at the end (or at a fatal stop, its box
  // included); a run whose writing fails leaves the old report.
  report_stream report_file;
  std::ostream* report = nullptr;

  control_rec ctrl;          // settings of this run
  control_rec restart_ctrl;  // the restart file's header; only nummodes is read after the checks
  axes_rec molekel;          // principal axes (full analysis)
  // [s] on the monotonic clock (mono_secs): the time used, which no setting of the date changes
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
  char_table_rec char_table;  // point group of the analysis (of the isotopomer when it applies)
  int ncart = 0;              // 3 x atoms of `molecule`
  int ndynfreq = 1;           // laser frequencies: length of ctrl.dynfreq, else 1
  bool raman_on = false;      // ctrl.ramanew > 0
  bool vroa_on = false;       // ctrl.vroaew > 0
  int restart_status = 0;
  bool dummies_present = false;  // the structure had atoms "Q" (removed after the restart checks)
  int ntrarot = 0;               // translations and rotations: 5 linear, else 6
  // The one decision of linearity: the modes of a molecule with 5
  // translations and rotations are 3N - 5 vibrations, and the linear rotor
  // and its symmetry number go with them (identification table,
  // thermochemistry, "Found linear molecule.").
  bool linear() const { return ntrarot == 5; }
  bool unsym_hessian = false;    // the Hessian failed its symmetry check
  // Rotational symmetry number of an isotopomer for the thermochemistry: the
  // number of its own point group, found with re-orientation (0: no isotopes,
  // the character table's number holds).
  int isotopomer_symnum = 0;
  std::string isotopomer_group;  // that group (3 characters)
  std::string restart_backup;    // where the old restart file went when a new one was written
  std::vector<int> file_atoms;   // with dummy atoms: the number in the structure file of each kept atom
  std::string bad_steps;         // the steps the Hessian check reopened, as the restart file numbers them
  int nfilled = 0;               // leading entries of global_spectrum filled
  double zpe = 0.0;              // [kJ/mol]
  double mass_kg = 0.0;          // [kg]

  molecule_t molecule;  // coordinates [bohr], masses [amu]

  // Per-step data of the restart file (see qvk_restart.h for the layouts).
  dmatrix gradients;  // (ncart, ncart, nd) [hartree/bohr]
  dmatrix dipols;     // (3, ncart, nd) [a.u.]
  dmatrix pols;       // (8, ncart, nd, ndynfreq) [a.u.]
  dmatrix gtenlao, gtenao, aten;
  std::vector<int> istepfl;
  std::vector<std::string> nvmach;

  // Symmetry objects of the full analysis.
  dmatrix distortion;      // (ncart) step of each coordinate [bohr]
  representation_rec representation;  // nsymel matrices of order ncart, as atom images and 3 x 3 blocks
  dmatrix character;                   // (nsymel)
  imatrix irreps;                      // (nirrep) occurrences in the displacement representation
  proj_op_rec proj_op;                 // nirrep operators of order ncart, in the same form
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;
  imatrix dist_index, dsymm_index, irred_dist_index;  // $maxsym only
  int nirred_dist = 0;

  dmatrix hessian_xyz;  // (ncart, ncart) [hartree/bohr^2]
  dmatrix hessian_m;    // (ncart, ncart) [hartree/(bohr^2 amu)]

  // Cartesian property derivatives (full analysis, central differences).
  dmatrix dipol_dxyz;    // (3, ncart) [a.u./bohr]
  dmatrix polar_dxyz;    // (6, ncart, ndynfreq) [Angstrom^2/bohr]; Raman or optical activity
  dmatrix gtenlao_dxyz;  // (9, ncart, ndynfreq) [a.u./bohr]; optical activity only
  dmatrix gtenao_dxyz;   // (9, ncart, ndynfreq) [a.u./bohr]
  dmatrix aten_dxyz;     // (27, ncart, ndynfreq) [a.u./bohr]

  spectrum_t global_spectrum;  // one entry per vibrational mode
  plot_jobs plots;             // the spectrum plots: gnuplots started at the end of the start-up

  bool intensities_only() const { return restart_ctrl.nummodes != 0; }
  int nd() const { return 2 * ctrl.numderiv; }  // displaced structures per coordinate
};

// The stages, each a section of the one run (see the order above).
void startup(qvk_run& run);
void intensities_only_setup(qvk_run& run);
void symmetry_setup(qvk_run& run);
void hessian_stage(qvk_run& run);
void property_derivatives(qvk_run& run);
void isotopomer_symmetry(qvk_run& run);
void mode_analysis(qvk_run& run);
void report_phase(qvk_run& run);
// The end of a run whose Hessian check reopened steps: the one line on
// standard error that names them, and the exit status (reopened_status, or 1
// where dummy atoms kept the restart file from being rewritten).
int reopened_end(const qvk_run& run);

// `s` cut or blank-padded to n characters.
std::string padded(std::string_view s, std::size_t n);

// While it lives, everything written to standard output is written to the
// report as well: the symmetry operations that can still find the molecule
// lacking its group report on standard output only, and such a stop belongs
// in qvk.out too.
class stdout_also_to_report {
 public:
  explicit stdout_also_to_report(std::ostream& report);
  ~stdout_also_to_report();
  stdout_also_to_report(const stdout_also_to_report&) = delete;
  stdout_also_to_report& operator=(const stdout_also_to_report&) = delete;

 private:
  class tee : public std::streambuf {
   public:
    tee(std::streambuf* a, std::streambuf* b) : a_(a), b_(b) {}

   protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    std::streambuf* a_;
    std::streambuf* b_;
  };
  std::streambuf* old_;
  tee tee_;
};

}  // namespace qvk
