// qvk_reuse: the two dialogues that open a qvkdefine run.  old_qvkcont
// (only when qvk_control exists) asks whether its parameters are to be
// changed; on "n" it reads the file and the structure back, checks the
// isotope point group and the point group (re-orienting where that gives a
// higher group) and the main flow goes straight to the job files.  After
// a preparation that did not finish (its mark stands) only "y" is taken.
// alt_cont lets the user name another control file that gives the defaults.
#pragma once

#include <string>

#include "define/qvk_define.h"

namespace qvk {

// Sets r.answer ('y' or 'n'); on 'n' fills r.ctrl, r.selatom, r.massatom and
// r.molecule.
void old_qvkcont(define_run& r);

// `name` (80 characters) receives the file the user names; `found` is set
// false when a name is typed and true when that file exists.
// `default_exists` only changes the prompt.
void alt_cont(std::string& name, bool& found, bool default_exists);

}  // namespace qvk
