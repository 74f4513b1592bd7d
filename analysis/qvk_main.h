// qvk_main: the analysis program qvk.  One call of qvk_main runs one
// analysis in the current directory: start-up (qvk_control, the structure of
// the selected program, the restart file, their checks), then either the
// full analysis (symmetry set-up -> Hessian -> property derivatives ->
// isotopomer symmetry -> per irreducible representation the normal modes,
// their IR and Raman intensities and optical activity) or the
// intensities-only pass over the given modes, then the report (intensity
// tables, thermochemistry, normal modes, viewer files, plots) and the
// closing time line.  Everything goes to qvk.out; fatal paths end the
// process with status 1 through qvk_stop.
#pragma once

#include <iosfwd>
#include <string_view>

#include "analysis/qvk_spectrum.h"

namespace qvk {

// Runs the analysis; returns 0 at the normal end.  Takes no arguments and
// reads no environment: the working directory holds every input.
int qvk_main();

// ---- the small printers of the report -------------------------------------------
// The framed banner at the top of qvk.out (60-column frame).
void print_header(std::ostream& out);
// An empty line, " Last modification: " with the 40-column date field, an empty line.
void last_mod(std::ostream& out);
// The title (/,10x,a), then the wavenumbers [cm^-1] of entries 1..n of the
// spectrum in blocks of six: an empty line, " ROOT NO.: " with the entry
// numbers and " EIGVAL. : " with the values (f10.3).
void preig(std::ostream& out, int n, const spectrum_t& spectrum, std::string_view title);

// The exit status of a run whose Hessian check reopened steps in a new
// restart file: qvk.out is complete, but its results are not valid until
// qvkdc has computed the reopened steps and qvk has run again.
inline constexpr int reopened_status = 2;

}  // namespace qvk
