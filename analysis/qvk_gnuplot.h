// qvk_gnuplot: the spectrum plots of a run.  The start-up of qvk calls
// start_gnuplots, the report stage start_plots once the spectrum's
// intensities are final and finish_plots where the plots are reported
// (generate_plots does it all at once).  They write the stick spectrum
// (line_spectrum.dat) and one broadened spectrum (gauss_spectrum.dat or
// lorentz_spectrum.dat), a gnuplot command file per picture (ir_*.gpin,
// raman_*.gpin when Raman intensities were computed), and run gnuplot on
// each, side by side, to make ir_*.eps / raman_*.eps (gnuplot prints each
// picture on a pipe; qvk writes it to its name).
// A spectrum outside the plotted range or a failing (or missing) gnuplot is
// an error box on the report unit, no picture of that name is left, and only
// what it concerns is skipped; a file that cannot be written, a picture
// included, ends the run (write_failed: the file and the reason on standard
// error).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/qvk_spectrum.h"
#include "control/qvk_control.h"

namespace qvk {

// Reads ctrl.minfreq, maxfreq [cm^-1], width [cm^-1, full width at half
// maximum], npoint, peaktype, rptype and ramanew.  `spectrum` sorted by
// ascending wavenumber; ifreq (from 1) selects raman[ifreq - 1] of every
// entry.  `out` absent: standard output.
void generate_plots(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::ostream* out = nullptr);

// generate_plots in steps, so that the plots are made while the analysis
// goes on.  gnuplot takes far longer to start (it loads its libraries) than
// to draw a picture: start_gnuplots, called once the settings are known,
// starts a thread of its own that starts one gnuplot for each picture the
// settings may ask for, each waiting for its commands.  start_plots hands
// that thread copies of what the plots read (the settings, and of every
// mode its wavenumber, IR intensity and Raman data): data and command files
// written, the gnuplots given their commands (one more started where none
// waits), the whole pictures put in place, the lines for the report kept;
// gnuplots no picture took are stopped.  finish_plots waits for that
// thread, ends the run when a file could not be written, else writes the
// kept lines to `out` (absent: standard output) and reports each picture.
// Every start_gnuplots needs its finish_plots; a run that stops before it
// still ends the gnuplots and waits for the plots at exit, so no gnuplot
// outlives qvk and no picture is written after it has ended.
// start_plots without started gnuplots (jobs empty, or the three-argument
// form) starts them itself.
struct plot_work;
struct plot_jobs {
  std::shared_ptr<plot_work> work;
};
plot_jobs start_gnuplots(const control_rec& ctrl);
void start_plots(plot_jobs& jobs, const control_rec& ctrl, const spectrum_t& spectrum, int ifreq);
plot_jobs start_plots(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq);
void finish_plots(plot_jobs& jobs, std::ostream* out = nullptr);

// The Raman value plotted for one mode: a cross section x 1e36 chosen by the
// 9-character rptype ("(per,u)  ", "(per,per)", ...), else the activity.
double raman_plot_value(const raman_rec& raman, std::string_view rptype);

// Data files.  Each returns true when its file was written and reported
// ("   Created gnuplot data file  : <name>"); false after an error box on
// `out` (a peak width that is not positive).  A file that cannot be written
// ends the run, or, on the thread of start_plots, ends it in finish_plots.
// Rows are (x, IR[, Raman]) fields of 1X,F12.4 (1X,ES16.8E3 for a value
// F12.4 cannot hold), so fields never run together.
bool write_line_data(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::string_view rptype,
                     std::ostream* out = nullptr);
bool write_gauss_data(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::string_view rptype,
                      std::ostream* out = nullptr);
bool write_lorentz_data(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::string_view rptype,
                        std::ostream* out = nullptr);

// Command file <base>.gpin for plot_type "line", "lore" or "gaus" and kind
// "ir" or "raman" (base ir_line, ir_lorentz, ir_gauss, raman_line, ...);
// cross_section selects the Raman y label.  Returns true when written and
// reported ("   Created gnuplot input file : <base>.gpin"); a failed write
// as for the data files.  Any other pair
// is a programming error: fatal "Invalid types or titles".
bool write_gnuplot_file(const control_rec& ctrl, std::string_view plot_type, bool cross_section,
                        std::string_view kind, std::ostream* out = nullptr);

// The base name of a command file and its picture; empty for a pair outside the table.
std::string gnuplot_base_name(std::string_view plot_type, std::string_view kind);

}  // namespace qvk
