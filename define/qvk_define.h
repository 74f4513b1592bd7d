// qvk_define: the preparation dialogue qvkdefine and the record of one run.
// qvkdefine_main walks the stages in order: banner, defaults and the
// node-selection options of an earlier DCINPUT; reuse of an existing
// qvk_control (qvk_reuse); control file, program (qvk_selprog) and Dalton
// options; structure checks (qvk_pgroup); main menu and mode chain
// (qvk_mainmenu, qvk_menus); reference energy, symmetry objects, final checks
// and program-input adjustment (qvk_define_files, qvk_checks); restart file
// (qvk_carry); ./qvk_control; job files of qvkdc (qvk_prepdc); reminder.
#pragma once

#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "foundation/qvk_array.h"
#include "foundation/qvk_molecule.h"
#include "symmetry/qvk_char_table.h"

namespace qvk {

// Everything one run of qvkdefine owns; the stages and menus receive what
// they change.
struct define_run {
  control_rec ctrl;          // every setting of the calculation
  control_rec restart_ctrl;  // header of an existing restart file
  molecule_t molecule;       // reference structure [bohr], re-oriented in place
  std::vector<int> selatom;      // atom numbers of the $changemass lines; empty: none
  std::vector<double> massatom;  // their masses [amu]

  // point-group objects of `symmetry` (built in stage 6)
  char_table_rec char_table;
  imatrix atom_index, symm_index, irred_atom_index;
  int nirred = 0;                 // symmetry-unique atoms
  imatrix dist_index, dsymm_index, irred_dist_index;
  int nirred_dist = 0;            // non-redundant distortions ($maxsym on)
  dmatrix distortion;             // step length of each Cartesian coordinate [bohr]

  // restart data (old file while it is read, then the new one)
  dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
  std::vector<int> istepfl;
  std::vector<std::string> nvmach;

  // run state
  bool default_file = false;  // qvk_control existed at start
  char answer = ' ';          // answer of the reuse question ('n': keep qvk_control)
  bool found = false;         // alt_cont: the named control file exists
  bool back = false;          // "&" typed in the last menu that ran
  bool crap_ok = false;       // settings outside what qvkdc accepts by default
  int old_numderiv = 0;       // numderiv as the control file gave it
  std::string work_pg;        // point group found with re-orientation
  std::string ref_pg;         // point group found in the given orientation
  int pgcheck = -1;           // checkpg of the last group tested: 1 supported, -1 not
  int mode_count = 0;         // modes held in the mode lists of ctrl
  bool modes_read = false;    // the $nummodes blocks of qvk_control were read
  int natoms = 0;             // atoms of `molecule`, set when the main menu is left
  std::string jobfile;        // output the reference energy is read from
  std::string journal_kept;   // where a journal of the old restart file that was not applied went ("": none)
};

// The program: runs one dialogue in the working directory; 0 at its normal
// end, 1 when job files of qvkdc could not be made (fatal messages end the
// program with status 1 as well).
int qvkdefine_main();

// The banner box with the version line.
void pr_qvkdefhead();

// Stage 4: isotope masses, linearity, point group (re-orienting the structure
// where that gives a higher group), isotope point group, summary.
void structure_checks(define_run& r);

// Stages 6 and 8: reference energy, symmetry objects, final checks, hand-over
// to the program record and adjustment of the program input, the stop for
// Raman with optical activity; then ./qvk_control.
void prepare_inputs(define_run& r);
void write_qvk_control(define_run& r);

// The mark of an unfinished preparation (control/qvk_prepared): written
// before the first change of a file that qvkdc or qvk read (begin_changes,
// called before every such change; only the first call writes), removed
// after the last (preparation_done, once the job files are made or found
// impossible to make).  A run stopped in between (a signal, Ctrl-C, the end
// of its input, a fatal error) leaves it; qvkdc and qvk then refuse the
// directory until qvkdefine has run to its end.  What may change before the
// mark: new copies that nothing reads as input (the write-protected .bak
// backups, fort.43, g98.out.orig).
void begin_changes();
void preparation_done();

// Stage 9, after the job files: the reminder for Turbomole runs in a point
// group other than c1, otherwise " good luck...".
void closing_text(const define_run& r);

}  // namespace qvk
