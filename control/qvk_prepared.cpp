// The mark of an unfinished preparation, the path check of a run
// directory, and the laser frequencies of a restart file against the run's.
#include "control/qvk_prepared.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "control/qvk_control.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_scan.h"

namespace qvk {

namespace {

constexpr std::size_t max_path = 255;  // a spawn string of qvkdc carries 255 characters
// Characters a shell would read as more than a letter of a name.
constexpr std::string_view metacharacters = "'\"`$;&|<>(){}[]*?!~#\\";

// Half a unit of the last place a layout keeps of `x`: qvk_control's
// frequency field (Fw.d) and the restart file's D20.10 (ten significant
// digits, the first of them after "0.").
double control_half_unit() {
  const std::string_view f = field_of(ctrl_field::dynfreq);
  return 0.5 * std::pow(10.0, -std::stod(std::string(f.substr(f.find('.') + 1))));
}
double restart_half_unit(double x) {
  if (x == 0.0) return 0.0;
  const double exponent = std::floor(std::log10(std::fabs(x))) + 1.0;
  return 0.5 * std::pow(10.0, exponent - 10.0);
}

// Both written from one value: they differ by no more than the two roundings.
bool same_written(double file, double run) {
  const double m = std::max(std::fabs(file), std::fabs(run));
  return std::fabs(file - run) <= (control_half_unit() + restart_half_unit(m)) * (1.0 + 1.0e-9);
}

constexpr std::size_t head_lines = 6;  // title, number format, header, step length, two directory lines

}  // namespace

bool preparation_unfinished() {
  std::error_code ec;
  return std::filesystem::symlink_status(unfinished_mark, ec).type() != std::filesystem::file_type::not_found;
}

std::string unfinished_refusal() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  return "the preparation of " + (ec ? std::string(".") : dir.string()) +
         " did not finish (qvkdefine was stopped before its end): run qvkdefine again";
}

std::string path_word_refusal(std::string_view text) {
  for (char c : text) {
    if (c == ' ') return "it holds a blank";
    if (c == '\t') return "it holds a tab";
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "it holds a control character";
    if (metacharacters.find(c) != std::string_view::npos) return std::string("it holds the shell metacharacter ") + c;
  }
  return {};
}

std::string path_refusal(std::string_view key, std::string_view value) {
  if (value.size() > max_path) return "it is longer than 255 characters";
  if (std::string why = path_word_refusal(value); !why.empty()) return why;
  if (value.substr(0, 1) == "/") return {};
  // An archive may lie on another host: host:/path.
  const auto colon = value.find(':');
  if (key == "ARPATH" && colon != std::string_view::npos && colon > 0 && value[0] != '-' &&
      value.find('/') > colon && value.substr(colon + 1, 1) == "/")
    return {};
  return "it is not an absolute path";
}

std::string default_tmpdir(std::string_view mydir) { return std::string(mydir) + "/tmp"; }

std::string default_logdir(std::string_view mydir) { return std::string(mydir) + "/log"; }

std::string run_directory_refusal(std::string_view dir) {
  if (std::string why = path_refusal("MYDIR", dir); !why.empty()) return why;
  if (default_tmpdir(dir).size() > max_path)
    return "its scratch root MYDIR/tmp would be longer than 255 characters";
  if (default_logdir(dir).size() + 1 + std::string_view(default_log_prefix).size() > max_path)  // log root "/" prefix
    return "its slave-log root MYDIR/log/" + std::string(default_log_prefix) + " would be longer than 255 characters";
  return {};
}

std::optional<laser_mismatch> restart_laser_mismatch(std::string_view name, int nunits,
                                                     const std::vector<double>& run) {
  const int nf = static_cast<int>(run.size());
  text_file tf;
  if (nf == 0 || nunits < 1 || !text_open(tf, name)) return std::nullopt;
  constexpr std::string_view key = "frequency =";
  std::vector<double> file;  // the frequency of each header, in file order
  for (std::size_t i = head_lines; i < tf.lines.size(); ++i) {
    const std::string_view line = tf.lines[i];
    const auto at = line.find(key);
    if (at == std::string_view::npos) continue;
    double omega = 0.0;
    if (lread(line.substr(at + key.size()), {&omega}, strict_rules) != io_ok) continue;  // the reader names it
    file.push_back(omega);
  }
  // Without a list the file holds one static set; a file without any block
  // of polarizabilities or tensors was cut before them (its reader names
  // the damage), and records no frequency at all.
  if (file.empty()) {
    const bool blocks = std::any_of(tf.lines.begin() + static_cast<std::ptrdiff_t>(std::min(tf.lines.size(), head_lines)),
                                    tf.lines.end(), [](std::string_view l) {
                                      l.remove_prefix(std::min(l.find_first_not_of(' '), l.size()));
                                      return l.rfind("polarizabilities", 0) == 0 || l.rfind("G tensors", 0) == 0 ||
                                             l.rfind("A tensors", 0) == 0;
                                    });
    if (!blocks) return std::nullopt;
    file.assign(static_cast<std::size_t>(nunits) * nf, 0.0);
  }
  for (std::size_t k = 0; k < file.size(); ++k) {
    const int f = static_cast<int>(k / static_cast<std::size_t>(nunits)) % nf;
    if (!same_written(file[k], run[static_cast<std::size_t>(f)]))
      return laser_mismatch{f + 1, file[k], run[static_cast<std::size_t>(f)]};
  }
  return std::nullopt;
}

}  // namespace qvk
