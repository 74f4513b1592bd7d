// qvk_gnuplot: stick and broadened IR and Raman spectra as data files,
// gnuplot command files and EPS pictures.  Every file goes through a
// checked writer (a failure ends the run), the pictures too: gnuplot runs
// with an argument vector and prints each picture on a pipe that qvk reads
// and writes to the picture's name; a picture takes its name only when
// gnuplot ended with status 0 and qvk wrote every byte of it.
#include "analysis/qvk_gnuplot.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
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

namespace {

// The nine lines of a command file (a valid pair), with `output_line` as its third line.
std::string command_text(const control_rec& ctrl, std::string_view plot_type, bool cross_section,
                         std::string_view kind, std::string_view output_line) {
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
  text += output_line;
  text += " set nokey\n";
  text += ir ? " set title 'Infrared spectrum'\n" : " set title 'Raman spectrum'\n";
  text += " set xlabel 'wavenumber [1/cm]'\n";
  text += fwrite("('set xrange [',f6.1,':',f6.1,']')", {ctrl.minfreq, ctrl.maxfreq});
  text += " " + ylabel + "\n";
  text += "plot \"" + data + "\"  " + (ir ? "u 1:2 w l" : "u 1:3 w l") + "\n";
  return text;
}

}  // namespace

bool write_gnuplot_file(const control_rec& ctrl, std::string_view plot_type, bool cross_section,
                        std::string_view kind, std::ostream* out) {
  const std::string base = gnuplot_base_name(plot_type, kind);
  if (base.empty()) {
    serror("write_gnuplot_file", 2, "Invalid types or titles", out);
    qvk_stop(1);
  }
  const std::string text = command_text(ctrl, plot_type, cross_section, kind, " set output \"" + base + ".eps\"\n");
  return write_reported(base + ".gpin", text, "   Created gnuplot input file : ", out);
}

// The plots of one start_gnuplots, made on a thread of their own: the
// gnuplots started ahead, then, once start_plots has handed over copies of
// what the plots read (the settings, and of every mode its wavenumber, IR
// intensity and Raman data), the files and the pictures.
struct plot_work {
  struct picture {
    std::string eps;                        // the picture's name
    std::string failure;                    // the error text when gnuplot fails
    int pid = -1;                           // gnuplot's process, -1 once waited for
    int output = -1;                        // the pipe gnuplot prints the picture on
    std::unique_ptr<atomic_writer> writer;  // the picture on its way to its name
    std::size_t bytes = 0;                  // read from the pipe
    bool read_failed = false;               // the pipe could not be read to its end
    int status = 127;                       // gnuplot's exit status
    bool made = false;                      // in place, whole
    int errors = -1;                        // gnuplot's standard error, caught
    std::string messages;                   // what gnuplot said there
  };
  int ahead = 0;                     // gnuplots to start before the data come
  std::vector<piped_program> ready;  // started, waiting for their commands
  std::mutex lock;                   // guards the hand-over: given, cancelled and the data below
  std::condition_variable handed;
  bool given = false;      // start_plots has handed over the data below
  bool cancelled = false;  // no data will come: the run ends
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
// (a fatal stop in between) lets their threads end on its way out (each
// waits for its gnuplots), so no picture is written after qvk has ended.
std::mutex& unfinished_lock() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<plot_work>>& unfinished() {
  static std::vector<std::shared_ptr<plot_work>> works;
  return works;
}

// Tells the thread of `w` that no data will come (it has none yet, or goes
// on with those it has) and waits for it.
void end_work(plot_work& w) {
  {
    std::lock_guard<std::mutex> hold(w.lock);
    w.cancelled = true;
  }
  w.handed.notify_all();
  if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) w.thread.join();
}

void end_unfinished_plots() {
  std::vector<std::shared_ptr<plot_work>> works;
  {
    std::lock_guard<std::mutex> hold(unfinished_lock());
    works.swap(unfinished());
  }
  for (const auto& w : works) end_work(*w);
}

// gnuplot reading its commands from its standard input as from a script.
std::vector<std::string> gnuplot_argv() { return {"gnuplot", "/dev/stdin"}; }

// The gnuplots started ahead that no picture took: they have had no
// commands, so they are stopped at once and waited for.
void end_ready(plot_work& w) {
  for (const piped_program& g : w.ready) {
    ::close(g.input);
    ::close(g.output);
    ::kill(g.pid, SIGKILL);
    wait_program(g.pid);
    int errors = g.errors;
    read_captured(errors);
  }
  w.ready.clear();
}

// The pipes of all pictures read side by side, each into its picture's
// writer, until every gnuplot has closed its own; then every gnuplot is
// waited for.
void read_pictures(plot_work& w) {
  std::vector<char> buffer(65536);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<plot_work::picture*> of;
    for (auto& p : w.pictures)
      if (p.output >= 0) {
        fds.push_back({p.output, POLLIN, 0});
        of.push_back(&p);
      }
    if (fds.empty()) break;
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      for (auto* p : of) {  // the pipes cannot be waited on: no picture comes whole
        p->read_failed = true;
        ::close(p->output);
        p->output = -1;
      }
      break;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      plot_work::picture& p = *of[k];
      const ssize_t n = ::read(p.output, buffer.data(), buffer.size());
      if (n > 0) {
        p.bytes += static_cast<std::size_t>(n);
        p.writer->write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) p.read_failed = true;
      ::close(p.output);  // a gnuplot still printing ends by SIGPIPE
      p.output = -1;
    }
  }
  for (auto& p : w.pictures) {
    p.status = wait_program(p.pid);
    p.pid = -1;
    p.messages = read_captured(p.errors);
  }
}

// What is left of the pictures after a failure on the plots' thread: the
// pipes closed, every gnuplot waited for, no temporary file.
void end_pictures(plot_work& w) {
  for (auto& p : w.pictures) {
    if (p.output >= 0) ::close(p.output);
    p.output = -1;
    if (p.pid > 0) wait_program(p.pid);
    p.pid = -1;
    read_captured(p.errors);
    if (p.writer) p.writer->discard();
  }
}

// A picture of an earlier run under the name of one that failed now would
// stand beside the error box as if made: it goes, but only a regular file
// (a link, a device or a FIFO of that name is the user's and stays).
void remove_stale_picture(const std::string& eps) {
  struct stat st;
  if (::lstat(eps.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(eps.c_str());
}

// Puts each picture that gnuplot made (status 0, not empty, its pipe read
// to the end) in place.  A picture that qvk could not write ends the run
// (failed_file) and then no picture of this run takes its name, the earlier
// ones stay as they were; a picture gnuplot did not make leaves no file of
// its name and gets its error box.
void place_pictures(plot_work& w) {
  for (auto& p : w.pictures)
    if (p.writer && p.writer->error() != 0) failed_file(p.eps, std::strerror(p.writer->error()));
  for (auto& p : w.pictures) {
    if (!plots_failed() && p.writer && p.status == 0 && !p.read_failed && p.bytes > 0) {
      if (p.writer->commit())
        p.made = true;
      else
        failed_file(p.eps, std::strerror(errno));
      continue;
    }
    if (p.writer) p.writer->discard();
    if (!plots_failed()) remove_stale_picture(p.eps);
  }
}

void make_plots(plot_work& w) {
  constexpr std::string_view routine = "generate_plots";
  const control_rec& ctrl = w.ctrl;
  const spectrum_t& spectrum = w.spectrum;
  const int ifreq = w.ifreq;
  std::ostringstream report;
  std::ostream* out = &report;
  const std::string rptype = fixed(ctrl.rptype, 9);
  const bool cross_section = rptype != "(ractivi)";
  if (cross_section) fput(report, "(A)", {" Found keyword $ramanptype ! "});
  fput(report, "(2a)", {" Type of data chosen for Raman spectrum plot: ", rptype});
  report << '\n' << " Generate spectra plots\n" << " ----------------------\n";

  // A window whose lower end is not below its upper end (a hand edit of
  // qvk_control; qvkdefine refuses it) holds nothing to plot.
  if (!(ctrl.minfreq < ctrl.maxfreq)) {
    auto value = [](double v) {  // F12.2 without its blanks
      std::string f = fwrite("(F12.2)", {v});
      f.pop_back();
      return f.substr(std::min(f.find_first_not_of(' '), f.size()));
    };
    serror(routine, 1,
           "No plots created: $minfreq " + value(ctrl.minfreq) + " is not below $maxfreq " + value(ctrl.maxfreq) +
               " (a swapped window).",
           out);
    w.report = report.str();
    return;
  }
  // Plots only when a mode lies inside the window, whatever lies on either
  // side of it (an imaginary mode counts by its value like any other):
  // gnuplot is never run on a window without data.  Modes outside it still
  // enter the data files.
  const bool inside = std::any_of(spectrum.begin(), spectrum.end(), [&ctrl](const spectrum_rec& e) {
    return e.wavenumber >= ctrl.minfreq && e.wavenumber <= ctrl.maxfreq;
  });
  if (!inside) {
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
  // One picture: gnuplot runs the commands of <base>.gpin, given on its
  // standard input with the picture sent to its standard output (" set
  // output" without a name) instead of to <base>.eps, so that every byte of
  // the picture goes through qvk's checked writer; "/dev/stdin" as its
  // script, so that gnuplot stops at the first failing command as on a
  // script file.  A gnuplot started ahead takes the picture, else one is
  // started now.  All pictures are made side by side.
  auto plot = [&](std::string_view plot_type, std::string_view kind, bool ready, std::string_view failure) {
    if (!ready) return;
    const std::string eps = gnuplot_base_name(plot_type, kind) + ".eps";
    plot_work::picture& p = w.pictures.emplace_back();
    p.eps = eps;
    p.failure = failure;
    piped_program gnuplot;
    if (!w.ready.empty()) {
      gnuplot = w.ready.front();
      w.ready.erase(w.ready.begin());
    } else {
      gnuplot = start_program_piped(gnuplot_argv(), true);
    }
    p.pid = gnuplot.pid;
    p.output = gnuplot.output;
    p.errors = gnuplot.errors;
    if (p.pid <= 0) return;
    // A few hundred bytes: they go into the empty pipe at once.  A gnuplot
    // that has ended already fails the write (EPIPE), and its status says so.
    write_all(gnuplot.input, command_text(ctrl, plot_type, cross_section, kind, " set output\n"));
    ::close(gnuplot.input);
    p.writer = std::make_unique<atomic_writer>(eps, false);
  };
  plot("line", "ir", ir_line, "Could not execute gnuplot properly##for IR line spectrum !");
  plot(broad_type, "ir", ir_broad, "Could not execute gnuplot properly##for IR gauss spectrum !");
  if (raman) {
    plot("line", "raman", raman_line, "Could not execute gnuplot properly##for Raman line spectrum !");
    plot(broad_type, "raman", raman_broad, "Could not execute gnuplot properly##for Raman gauss spectrum !");
  }
  read_pictures(w);
  place_pictures(w);
}

}  // namespace

namespace {

// The thread of one plot_work: the gnuplots started ahead, the data waited
// for, the plots made; what no picture took is ended.
void plots_thread(plot_work& w) {
  pending_failure = &w.failed;
  // The commands go into gnuplot's pipe: a gnuplot that has ended makes that
  // write fail (EPIPE) instead of ending qvk.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (int k = 0; k < w.ahead; ++k) {
    const piped_program g = start_program_piped(gnuplot_argv(), true);
    if (g.pid <= 0) break;  // no gnuplot to be had: each picture tries once more and reports it
    w.ready.push_back(g);
  }
  bool given = false;
  {
    std::unique_lock<std::mutex> hold(w.lock);
    w.handed.wait(hold, [&w] { return w.given || w.cancelled; });
    given = w.given;
  }
  if (given) {
    try {
      make_plots(w);
    } catch (...) {
      w.failure = std::current_exception();
      end_pictures(w);
    }
  }
  end_ready(w);
  pending_failure = nullptr;
}

}  // namespace

plot_jobs start_gnuplots(const control_rec& ctrl) {
  auto w = std::make_shared<plot_work>();
  w->ahead = ctrl.ramanew > 0 ? 4 : 2;  // IR line and broadened, and the same of Raman
  {
    std::lock_guard<std::mutex> hold(unfinished_lock());
    auto& list = unfinished();  // made before the handler is registered, so it outlives it
    static const bool registered = std::atexit(end_unfinished_plots) == 0;
    (void)registered;
    list.push_back(w);
  }
  plot_work& work = *w;
  w->thread = std::thread([&work] { plots_thread(work); });
  return plot_jobs{w};
}

void start_plots(plot_jobs& jobs, const control_rec& ctrl, const spectrum_t& spectrum, int ifreq) {
  if (!jobs.work) jobs = start_gnuplots(ctrl);
  plot_work& w = *jobs.work;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.given || w.cancelled) return;
    w.ctrl = ctrl;
    w.ifreq = ifreq;
    w.spectrum.resize(spectrum.size());
    for (std::size_t m = 0; m < spectrum.size(); ++m) {
      w.spectrum[m].wavenumber = spectrum[m].wavenumber;
      w.spectrum[m].ir_int = spectrum[m].ir_int;
      w.spectrum[m].raman = spectrum[m].raman;
    }
    w.given = true;
  }
  w.handed.notify_all();
}

plot_jobs start_plots(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq) {
  plot_jobs jobs;
  start_plots(jobs, ctrl, spectrum, ifreq);
  return jobs;
}

void finish_plots(plot_jobs& jobs, std::ostream* out) {
  constexpr std::string_view routine = "generate_plots";
  const std::shared_ptr<plot_work> w = std::move(jobs.work);
  if (!w) return;
  end_work(*w);
  {
    std::lock_guard<std::mutex> hold(unfinished_lock());
    std::erase(unfinished(), w);
  }
  if (w->failure) std::rethrow_exception(w->failure);
  if (!w->failed.file.empty()) write_failed(w->failed.file, w->failed.reason);
  std::ostream& os = stream(out);
  os << w->report;
  // A picture is reported when it is in place whole; a gnuplot that failed
  // (or is missing) gets the error box.
  for (const plot_work::picture& p : w->pictures) {
    if (p.made)
      fput(os, "(2A)", {"   Created spectrum eps file  : ", p.eps});
    else
      serror(routine, 1, p.failure, out);
    report_captured(os, "gnuplot", p.eps, p.messages);
  }
}

void generate_plots(const control_rec& ctrl, const spectrum_t& spectrum, int ifreq, std::ostream* out) {
  plot_jobs jobs = start_plots(ctrl, spectrum, ifreq);
  finish_plots(jobs, out);
}

}  // namespace qvk
