// qvk_gnuplot: stick and broadened IR and Raman spectra as data files,
// gnuplot command files and EPS pictures.  Every file is built in memory
// and written in one checked step (a failure ends the run); gnuplot runs
// with an argument vector and only its exit status and the picture it
// leaves are looked at.
#include "analysis/qvk_gnuplot.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qvk_constants.h"
#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_process.h"
#include "foundation/qvk_tools.h"

namespace qvk {

namespace {

namespace fs = std::filesystem;

std::ostream& stream(std::ostream* out) { return out ? *out : std::cout; }

// The first `n` characters of `s`, blank-padded to n (a fixed-length text).
std::string fixed(std::string_view s, std::size_t n) {
  std::string t(s.substr(0, std::min(s.size(), n)));
  t.resize(n, ' ');
  return t;
}

// One field of a data row: a blank and F12.4, or a blank and ES16.8E3 when
// F12.4 would only hold asterisks; gnuplot reads either.
std::string field(double v) {
  std::string f = fwrite("(1X,F12.4)", {v});
  if (f.find('*') != std::string::npos) f = fwrite("(1X,ES16.8E3)", {v});
  f.pop_back();  // the record's newline
  return f;
}

std::string row(std::initializer_list<double> values) {
  std::string r;
  for (double v : values) r += field(v);
  r += '\n';
  return r;
}

// A file of the plots that could not be written: its name and the reason.
struct write_failure {
  std::string file;
  std::string reason;
};

// Where the plots made on their own thread keep the first file that could
// not be written, for finish_plots to end the run with; absent (a direct
// call) such a failure ends the run at once.
thread_local write_failure* pending_failure = nullptr;

void failed_file(const std::string& file, std::string_view reason) {
  if (pending_failure == nullptr) write_failed(file, reason);
  if (pending_failure->file.empty()) *pending_failure = {file, std::string(reason)};
}

// Reports `file` under `label` when it was `written`; else the run ends
// (errno: the reason), or, on the plots' own thread, the failure is kept.
bool report_written(bool written, const std::string& file, std::string_view label, std::ostream* out) {
  if (!written) {
    failed_file(file, std::strerror(errno));
    return false;
  }
  fput(stream(out), "(2A)", {label, file});
  return true;
}

// After a failed file the plots write nothing more.
bool plots_failed() { return pending_failure != nullptr && !pending_failure->file.empty(); }

// Writes `text` to `file` in one checked step and reports the file under
// `label`; a failure as in report_written.
bool write_reported(const std::string& file, const std::string& text, std::string_view label, std::ostream* out) {
  if (plots_failed()) return false;
  return report_written(write_file_atomic(file, text, false), file, label, out);
}

// Raman value of entry e at laser frequency ifreq; 0 when the entry holds no
// data for that frequency.
double raman_value(const spectrum_rec& e, int ifreq, std::string_view rptype) {
  if (ifreq < 1 || static_cast<std::size_t>(ifreq) > e.raman.size()) return 0.0;
  return raman_plot_value(e.raman[static_cast<std::size_t>(ifreq - 1)], rptype);
}

enum class shape { gauss, lorentz };

// The broadened spectrum on the grid minfreq, minfreq + step, ... (the step
// added after every row, npoint rows), area of every peak = its intensity,
// full width at half maximum = ctrl.width.
bool write_broadened(shape kind, const control_rec& ctrl, const spectrum_t& spectrum, int ifreq,
                     std::string_view rptype, std::ostream* out) {
  const std::string routine = kind == shape::gauss ? "write_gauss_data" : "write_lorentz_data";
  const std::string file = kind == shape::gauss ? "gauss_spectrum.dat" : "lorentz_spectrum.dat";
  const double w = ctrl.width;  // [cm^-1]
  if (!(w > 0.0)) {
    serror(routine, 1, "The peak width ($width) must be positive.##No file " + file + " written.", out);
    return false;
  }
  const bool raman = ctrl.ramanew > 0;

  std::vector<double> ir(spectrum.size()), ra(spectrum.size(), 0.0);
  for (std::size_t m = 0; m < spectrum.size(); ++m) {
    ir[m] = spectrum[m].ir_int;
    if (raman) ra[m] = raman_value(spectrum[m], ifreq, rptype);
  }

  const double sigma = (w * 0.5) / std::sqrt(std::log(2.0) + std::log(2.0));
  const double two_pi_g = 4.0 * std::acos(0.0);
  const double gauss_norm = 1.0 / (sigma * std::sqrt(two_pi_g));
  const double gamma = w * 0.5;
  const double lorentz_norm = w * inv_two_pi;
  // A Gaussian term further than `reach` from its peak is exactly 0 (its
  // exponent lies below -746, where exp underflows to 0), so it is left out
  // without changing a bit of the sums, as long as every intensity is finite.
  bool finite = true;
  for (std::size_t m = 0; m < spectrum.size(); ++m) finite = finite && std::isfinite(ir[m]) && std::isfinite(ra[m]);
  const double reach = kind == shape::gauss && finite ? 1.001 * std::sqrt(2.0 * 746.0) * sigma : HUGE_VAL;

  if (plots_failed()) return false;
  // Rows go to the file in pieces: a spectrum of many points is never held whole.
  atomic_writer file_out(file, false);
  std::string text;
  const double step = (ctrl.maxfreq - ctrl.minfreq) / static_cast<double>(ctrl.npoint - 1);
  double x = ctrl.minfreq;
  for (int k = 1; k <= ctrl.npoint; ++k) {
    double sum_ir = 0.0, sum_ra = 0.0;
    for (std::size_t m = 0; m < spectrum.size(); ++m) {
      const double d = x - spectrum[m].wavenumber;
      if (std::fabs(d) > reach) continue;
      const double p =
          kind == shape::gauss ? std::exp(-(d * d) / (2.0 * sigma * sigma)) : 1.0 / (d * d + gamma * gamma);
      sum_ir += ir[m] * p;
      if (raman) sum_ra += ra[m] * p;
    }
    const double norm = kind == shape::gauss ? gauss_norm : lorentz_norm;
    text += row({x, sum_ir * norm, sum_ra * norm});
    if (text.size() >= 65536) {
      file_out.write(text);
      text.clear();
    }
    x += step;
  }
  file_out.write(text);
  return report_written(file_out.commit(), file, "   Created gnuplot data file  : ", out);
}

}  // namespace

double raman_plot_value(const raman_rec& raman, std::string_view rptype) {
  const std::string t = fixed(rptype, 9);
  if (t == "(per,u)  ") return raman.per_u * cross_section_plot;
  if (t == "(per,per)") return raman.per_per * cross_section_plot;
  if (t == "(per,par)") return raman.per_par * cross_section_plot;
  if (t == "(par,par)") return raman.par_par * cross_section_plot;
  if (t == "(par,u)  ") return raman.par_u * cross_section_plot;
  if (t == "(nat,u)  ") return raman.nat_u * cross_section_plot;
  return raman.activity;
}

bool write_line_data(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::string_view rptype,
                     std::ostream* out) {
  const bool raman = ctrl.ramanew > 0;
  const double d = std::abs(ctrl.maxfreq - ctrl.minfreq) * 0.0015;  // merge distance [cm^-1]
  std::string text;
  const std::size_t n = spectrum.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A group absorbs its next entry while neighbours lie within d, so a
    // chain of close peaks may span more than d; it stands at its last entry.
    double ir = spectrum[i].ir_int;
    double ra = raman ? raman_value(spectrum[i], ifreq, rptype) : 0.0;
    while (i + 1 < n && std::abs(spectrum[i].wavenumber - spectrum[i + 1].wavenumber) <= d) {
      ++i;
      ir += spectrum[i].ir_int;
      if (raman) ra += raman_value(spectrum[i], ifreq, rptype);
    }
    const double x = spectrum[i].wavenumber;
    if (raman) {
      text += row({x, 0.0, 0.0});
      text += row({x, ir, ra});
    } else {
      text += row({x, 0.0});
      text += row({x, ir});
    }
    text += '\n';
  }
  return write_reported("line_spectrum.dat", text, "   Created gnuplot data file  : ", out);
}

bool write_gauss_data(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::string_view rptype,
                      std::ostream* out) {
  return write_broadened(shape::gauss, ctrl, spectrum, ifreq, rptype, out);
}

bool write_lorentz_data(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::string_view rptype,
                        std::ostream* out) {
  return write_broadened(shape::lorentz, ctrl, spectrum, ifreq, rptype, out);
}

std::string gnuplot_base_name(std::string_view plot_type, std::string_view kind) {
  std::string shape_name;
  if (plot_type == "line") shape_name = "line";
  else if (plot_type == "lore") shape_name = "lorentz";
  else if (plot_type == "gaus") shape_name = "gauss";
  else return {};
  if (kind != "ir" && kind != "raman") return {};
  return std::string(kind) + "_" + shape_name;
}

bool write_gnuplot_file(const control_rec& ctrl, std::string_view plot_type, bool cross_section,
                        std::string_view kind, std::ostream* out) {
  const std::string base = gnuplot_base_name(plot_type, kind);
  if (base.empty()) {
    serror("write_gnuplot_file", 2, "Invalid types or titles", out);
    qvk_stop(1);
  }
  const bool ir = kind == "ir";
  const std::string data = plot_type == "line" ? "line_spectrum.dat"
                           : plot_type == "lore" ? "lorentz_spectrum.dat"
                                                 : "gauss_spectrum.dat";
  std::string ylabel;
  if (ir)
    ylabel = "set ylabel 'Absorption coefficient [km/mol]'";
  else if (cross_section)
    ylabel = "set ylabel 'Raman scattering cross section [10^-36 m^2/sr]'";
  else
    ylabel = "set ylabel 'Raman activity [A\xB0^4/amu]'";  // 0xB0: the Latin-1 degree sign

  std::string text;
  text += " set term postscript color\n";
  text += " set term postscript eps\n";
  text += " set output \"" + base + ".eps\"\n";
  text += " set nokey\n";
  text += ir ? " set title 'Infrared spectrum'\n" : " set title 'Raman spectrum'\n";
  text += " set xlabel 'wavenumber [1/cm]'\n";
  text += fwrite("('set xrange [',f6.1,':',f6.1,']')", {ctrl.minfreq, ctrl.maxfreq});
  text += " " + ylabel + "\n";
  text += "plot \"" + data + "\"  " + (ir ? "u 1:2 w l" : "u 1:3 w l") + "\n";
  return write_reported(base + ".gpin", text, "   Created gnuplot input file : ", out);
}

// The plots of one start_plots, made on a thread of their own from copies
// of what they read: the settings, and of every mode its wavenumber, IR
// intensity and Raman data.
struct plot_work {
  struct picture {
    std::string eps;      // the picture gnuplot is to leave
    std::string failure;  // the error text when it does not
    int pid = -1;         // gnuplot's process
  };
  control_rec ctrl;
  spectrum_t spectrum;
  int ifreq = 1;
  std::string report;  // the lines for the report, in order
  std::vector<picture> pictures;
  write_failure failed;        // the first file that could not be written
  std::exception_ptr failure;  // what the thread threw
  std::thread thread;
};

namespace {

// Every plot_work not yet finished.  A run that ends before finish_plots
// (a fatal stop in between) lets their threads end and waits for their
// gnuplots on its way out, so no picture is written after qvk has ended.
std::mutex& unfinished_lock() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<plot_work>>& unfinished() {
  static std::vector<std::shared_ptr<plot_work>> works;
  return works;
}

void end_unfinished_plots() {
  std::vector<std::shared_ptr<plot_work>> works;
  {
    std::lock_guard<std::mutex> hold(unfinished_lock());
    works.swap(unfinished());
  }
  for (const auto& w : works) {
    if (w->thread.joinable() && w->thread.get_id() != std::this_thread::get_id()) w->thread.join();
    for (const auto& p : w->pictures) wait_program(p.pid);
  }
}

// Why the picture gnuplot left is not whole ("" when it is): missing,
// empty, not ended by a line end, or without the trailer its header defers
// comments to ("(atend)", as gnuplot's PostScript terminal writes them).
std::string picture_flaw(const std::string& eps) {
  std::error_code ec;
  if (!fs::is_regular_file(eps, ec)) return "gnuplot ended without an error but made no picture";
  std::ifstream in(eps, std::ios::binary);
  if (!in.is_open()) return "the picture gnuplot made cannot be read back";
  std::ostringstream text;
  text << in.rdbuf();
  const std::string t = text.str();
  constexpr std::string_view cut = "gnuplot ended without an error but left the picture cut short (is the disk full?)";
  if (t.empty() || t.back() != '\n') return std::string(cut);
  bool deferred = false;
  std::size_t pos = 0;
  while (pos < t.size() && t[pos] == '%') {  // the header: its comment lines
    const std::size_t end = t.find('\n', pos);
    const std::string_view line(t.data() + pos, end - pos);
    if (line.find("(atend)") != std::string_view::npos) deferred = true;
    pos = end + 1;
    if (line.rfind("%%EndComments", 0) == 0) break;
  }
  if (deferred && t.find("\n%%Trailer\n", pos > 0 ? pos - 1 : 0) == std::string::npos) return std::string(cut);
  return {};
}

void make_plots(plot_work& w) {
  constexpr std::string_view routine = "generate_plots";
  const control_rec& ctrl = w.ctrl;
  const spectrum_t& spectrum = w.spectrum;
  const int ifreq = w.ifreq;
  std::ostringstream report;
  std::ostream* out = &report;
  pending_failure = &w.failed;
  const std::string rptype = fixed(ctrl.rptype, 9);
  const bool cross_section = rptype != "(ractivi)";
  if (cross_section) fput(report, "(A)", {" Found keyword $ramanptype ! "});
  fput(report, "(2a)", {" Type of data chosen for Raman spectrum plot: ", rptype});
  report << '\n' << " Generate spectra plots\n" << " ----------------------\n";

  // Plots only when the spectrum reaches into the range; modes outside it
  // still enter the data files.
  if (spectrum.empty() || !(spectrum.front().wavenumber <= ctrl.maxfreq) ||
      !(spectrum.back().wavenumber >= ctrl.minfreq)) {
    serror(routine, 1, "No plots created since all peaks are##out of the selected wavenumber range.", out);
    w.report = report.str();
    return;
  }

  const bool lorentz = fixed(ctrl.peaktype, 7) == "lorentz";
  const bool raman = ctrl.ramanew > 0;
  const std::string_view broad_type = lorentz ? "lore" : "gaus";

  const bool broad_data = lorentz ? write_lorentz_data(ctrl, spectrum, ifreq, rptype, out)
                                  : write_gauss_data(ctrl, spectrum, ifreq, rptype, out);
  const bool ir_broad = write_gnuplot_file(ctrl, broad_type, cross_section, "ir", out) && broad_data;
  const bool raman_broad = raman && write_gnuplot_file(ctrl, broad_type, cross_section, "raman", out) && broad_data;

  const bool line_data = write_line_data(ctrl, spectrum, ifreq, rptype, out);
  const bool ir_line = write_gnuplot_file(ctrl, "line", cross_section, "ir", out) && line_data;
  const bool raman_line = raman && write_gnuplot_file(ctrl, "line", cross_section, "raman", out) && line_data;
  w.report = report.str();

  if (plots_failed()) return;  // the run ends: no gnuplot
  // One picture: gnuplot on <base>.gpin, all side by side.  An old picture
  // is removed first so that it is never taken for the new one.
  auto plot = [&](std::string_view plot_type, std::string_view kind, bool ready, std::string_view failure) {
    if (!ready) return;
    const std::string base = gnuplot_base_name(plot_type, kind);
    const std::string eps = base + ".eps";
    std::error_code ec;
    fs::remove(eps, ec);
    w.pictures.push_back({eps, std::string(failure), start_program({"gnuplot", base + ".gpin"})});
  };
  plot("line", "ir", ir_line, "Could not execute gnuplot properly##for IR line spectrum !");
  plot(broad_type, "ir", ir_broad, "Could not execute gnuplot properly##for IR gauss spectrum !");
  if (raman) {
    plot("line", "raman", raman_line, "Could not execute gnuplot properly##for Raman line spectrum !");
    plot(broad_type, "raman", raman_broad, "Could not execute gnuplot properly##for Raman gauss spectrum !");
  }
}

}  // namespace

plot_jobs start_plots(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq) {
  auto w = std::make_shared<plot_work>();
  w->ctrl = ctrl;
  w->ifreq = ifreq;
  w->spectrum.resize(spectrum.size());
  for (std::size_t m = 0; m < spectrum.size(); ++m) {
    w->spectrum[m].wavenumber = spectrum[m].wavenumber;
    w->spectrum[m].ir_int = spectrum[m].ir_int;
    w->spectrum[m].raman = spectrum[m].raman;
  }
  {
    std::lock_guard<std::mutex> hold(unfinished_lock());
    auto& list = unfinished();  // made before the handler is registered, so it outlives it
    static const bool registered = std::atexit(end_unfinished_plots) == 0;
    (void)registered;
    list.push_back(w);
  }
  plot_work& work = *w;
  w->thread = std::thread([&work] {
    try {
      make_plots(work);
    } catch (...) {
      work.failure = std::current_exception();
    }
    pending_failure = nullptr;
  });
  return plot_jobs{w};
}

void finish_plots(plot_jobs& jobs, std::ostream* out) {
  constexpr std::string_view routine = "generate_plots";
  const std::shared_ptr<plot_work> w = std::move(jobs.work);
  if (!w) return;
  if (w->thread.joinable()) w->thread.join();
  {
    std::lock_guard<std::mutex> hold(unfinished_lock());
    std::erase(unfinished(), w);
  }
  if (w->failure) {
    for (const auto& p : w->pictures) wait_program(p.pid);
    std::rethrow_exception(w->failure);
  }
  // gnuplot ends with status 0 also when it could not write the whole
  // picture (a full disk): a picture cut short ends the run as a file of
  // qvk's own that could not be written does.
  std::vector<int> status;
  for (const plot_work::picture& p : w->pictures) status.push_back(wait_program(p.pid));
  if (!w->failed.file.empty()) write_failed(w->failed.file, w->failed.reason);
  write_failure cut;  // the first picture that is not whole; none of them is left
  for (std::size_t k = 0; k < w->pictures.size(); ++k) {
    if (status[k] != 0) continue;
    const std::string why = picture_flaw(w->pictures[k].eps);
    if (why.empty()) continue;
    std::error_code ec;
    fs::remove(w->pictures[k].eps, ec);
    if (cut.file.empty()) cut = {w->pictures[k].eps, why};
  }
  if (!cut.file.empty()) write_failed(cut.file, cut.reason);
  std::ostream& os = stream(out);
  os << w->report;
  // A picture is reported when gnuplot ended with status 0 and left it whole;
  // a gnuplot that failed (or is missing) gets the error box.
  for (std::size_t k = 0; k < w->pictures.size(); ++k) {
    if (status[k] == 0)
      fput(os, "(2A)", {"   Created spectrum eps file  : ", w->pictures[k].eps});
    else
      serror(routine, 1, w->pictures[k].failure, out);
  }
}

void generate_plots(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::ostream* out) {
  plot_jobs jobs = start_plots(ctrl, spectrum, ifreq);
  finish_plots(jobs, out);
}

}  // namespace qvk
