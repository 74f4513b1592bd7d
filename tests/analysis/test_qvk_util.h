// Shared pieces of the tests that run the program qvk: a fresh directory per
// test, the fixture generator tests/tools/qvkfix.py with an independent numpy
// reference of the wavenumbers beside it, the qvk binary run there with its
// standard streams caught in files, and readers of what qvk.out shows.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qvk_process.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace qvk::runtest {

namespace fs = std::filesystem;

using qvk::test::have_numpy;
using qvk::test::lines_of;
using qvk::test::slurp;
using qvk::test::write;
using qvk::test::python;

// Writes a fixture with qvkfix.make_fixture(outdir, **options) and, in
// reference.txt, the harmonic wavenumbers [cm^-1] of the model's exact
// Hessian: numpy's eigenvalues of the mass-weighted Hessian, the 6 (linear:
// 5) smallest dropped, times 5140.48714798366.  Options beside those of the
// generator: "masses" for the reference (default: the most abundant
// isotopes of the real atoms), "embed_dummies" (the force field of the real
// atoms alone, the dummy atoms without forces: the spectrum of the molecule
// without them), "model_atoms" (the structure whose force field the model
// takes, the atoms keeping their own coordinates: a molecule a little off
// the straight line with the Hessian of the straight one).
inline const char* fixture_script = R"PY(
import json, sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfix

outdir, opts = sys.argv[2], json.loads(sys.argv[3])
masses = opts.pop("masses", None)
if opts.pop("embed_dummies", False):
    plain_init = qvkfix.Model.__init__
    def init(self, syms, x0, **kw):
        plain_init(self, syms, x0, **kw)
        real = [i for i, s in enumerate(self.syms) if s not in ("Q", "X")]
        sub = qvkfix.Model.__new__(qvkfix.Model)
        plain_init(sub, [self.syms[i] for i in real], np.asarray(x0)[real], **kw)
        idx = [3 * i + c for i in real for c in range(3)]
        h = np.zeros_like(self.hessian)
        h[np.ix_(idx, idx)] = sub.hessian
        self.hessian = h
    qvkfix.Model.__init__ = init
model_atoms = opts.pop("model_atoms", None)
if model_atoms is not None:
    model_init = qvkfix.Model.__init__
    model_x0 = np.array([a[1:] for a in model_atoms], dtype=float)
    def init_from(self, syms, x0, **kw):
        model_init(self, syms, model_x0, **kw)
        self.x0 = np.asarray(x0, dtype=float)
    qvkfix.Model.__init__ = init_from
if "atoms" in opts:
    opts["atoms"] = [tuple(a) for a in opts["atoms"]]
fx = qvkfix.make_fixture(outdir, **opts)

real = [i for i, s in enumerate(fx.symbols) if s not in ("Q", "X")]
idx = [3 * i + c for i in real for c in range(3)]
if masses is None:
    masses = [qvkfix.MASSES[fx.symbols[i]] for i in real]
h = fx.hessian[np.ix_(idx, idx)]
m = np.repeat(np.asarray(masses, dtype=float), 3)
lam = np.sort(np.linalg.eigvalsh(h / np.sqrt(np.outer(m, m))))
x = fx.coords[real] - fx.coords[real].mean(axis=0)
nrigid = 5 if np.linalg.matrix_rank(x, tol=1e-8) <= 1 else 6
wn = [np.sign(v) * np.sqrt(abs(v)) * 5140.48714798366 for v in lam[nrigid:]]
with open(outdir + "/reference.txt", "w") as f:
    f.write("\n".join("%.8f" % w for w in wn) + "\n")
)PY";

// Runs the fixture script; `options_json` is the JSON object of options.
inline bool make_fixture(const fs::path& dir, const std::string& options_json) {
  return run_program({python(), "-c", fixture_script, std::string(QVK_SOURCE_DIR) + "/tests/tools", dir.string(),
                      options_json}) == 0;
}




// Replaces the first line that begins with `key` (a "$" key of the file) by
// `line`; with no such line, `line` goes in front of "$end".
inline void set_key(const fs::path& file, const std::string& key, const std::string& line) {
  auto lines = lines_of(slurp(file));
  bool done = false;
  for (auto& l : lines)
    if (!done && l.rfind(key, 0) == 0 && (l.size() == key.size() || l[key.size()] == ' ' || l[key.size()] == '=')) {
      l = line;
      done = true;
    }
  if (!done)
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("$end", 0) == 0) {
        lines.insert(lines.begin() + static_cast<long>(i), line);
        break;
      }
  test::write_lines(file, lines);
}

// A refusal or fatal stop as a batch job that keeps only standard error
// sees it: exactly one line there, with the program's prefix.
inline void expect_one_line_on_standard_error(const std::string& err, const std::string& program = "qvk") {
  EXPECT_EQ(err.rfind(" " + program + ": ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
}

struct run_result {
  int status = -1;     // exit status (128 + signal when killed)
  std::string out;     // standard output
  std::string err;     // standard error
  std::string report;  // qvk.out
};

// Starts the qvk binary in `dir`, its standard output and error into the
// files `out` and `err`; `env`: variables set for the run (name, value).
// Its pid.
using env_list = std::vector<std::pair<std::string, std::string>>;
inline pid_t start_qvk(const fs::path& dir, const env_list& env, const fs::path& out, const fs::path& err) {
  const std::string exe = std::string(QVK_BINARY_DIR) + "/qvk";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env)
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || fe < 0) _exit(126);
    dup2(fo, 1);
    dup2(fe, 2);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Runs the qvk binary in `dir`; its standard streams go to files there.
// `env`: variables set for the run (name, value).
inline run_result run_qvk(const fs::path& dir, const env_list& env = {}) {
  const fs::path out = dir / "qvk.stdout", err = dir / "qvk.stderr";
  const pid_t pid = start_qvk(dir, env, out, err);
  run_result r;
  int ws = 0;
  if (pid > 0 && waitpid(pid, &ws, 0) == pid)
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = slurp(out);
  r.err = slurp(err);
  r.report = slurp(dir / "qvk.out");
  return r;
}

inline std::vector<double> read_numbers(const fs::path& file) {
  std::vector<double> v;
  std::ifstream in(file);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// The wavenumbers of the " EIGVAL. :" lines (f10.3 fields from column 14).
inline std::vector<double> eigval_lines(const std::string& report) {
  std::vector<double> v;
  for (const auto& l : lines_of(report)) {
    if (l.rfind(" EIGVAL. :", 0) != 0) continue;
    for (std::size_t c = 13; c + 10 <= l.size(); c += 10) v.push_back(std::stod(l.substr(c, 10)));
  }
  return v;
}

// The wavenumbers of the " EIGVAL. :" lines equal those of reference.txt.
inline void expect_reference_eigvals(const fs::path& dir, const std::string& report, double tol = 0.01) {
  const auto ref = read_numbers(dir / "reference.txt");
  const auto printed = eigval_lines(report);
  ASSERT_EQ(printed.size(), ref.size()) << report;
  for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(printed[k], ref[k], tol) << "mode " << k + 1;
}

// The wavenumbers of the normal-mode table's header lines (8 blanks, F12.5 fields).
inline std::vector<double> mode_table_wavenumbers(const std::string& report) {
  std::vector<double> v;
  const auto lines = lines_of(report);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i].rfind("    root no.", 0) != 0) continue;
    const std::string& l = lines[i + 2];
    for (std::size_t c = 8; c + 12 <= l.size(); c += 12) v.push_back(std::stod(l.substr(c, 12)));
  }
  return v;
}

// Per label, the modes typed "vibrational" in the type-identification tables.
inline std::map<std::string, int> vibrations_per_irrep(const std::string& report) {
  std::map<std::string, int> count;
  std::string label;
  for (const auto& l : lines_of(report)) {
    const std::string head = "   Type identification for irrep: ";
    if (l.rfind(head, 0) == 0) {
      label = l.substr(head.size());
      label.erase(label.find_last_not_of(' ') + 1);
      label.erase(0, label.find_first_not_of(' '));
    } else if (l.rfind("    vibrational |", 0) == 0) {
      ++count[label];
    }
  }
  return count;
}

inline std::string counts_text(const std::map<std::string, int>& c) {
  std::string s;
  for (const auto& [k, n] : c) s += (s.empty() ? "" : " ") + k + ":" + std::to_string(n);
  return s;
}

// Sets gradients(2, 1, 1), the y component at the first x step of atom 1,
// to 0.1 hartree/bohr; returns the lines of the changed file.
inline std::vector<std::string> corrupt_first_gradient(const fs::path& restart) {
  auto lines = lines_of(slurp(restart));
  std::size_t block = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(" gradients atom", 0) == 0 && lines[i].substr(lines[i].find_last_not_of(' ')) == "1") block = i;
  EXPECT_GT(block, 0u);
  lines.at(block + 1).replace(20, 20, "    0.1000000000D+00");
  test::write_lines(restart, lines);
  return lines;
}

// A fresh directory per test, removed afterwards.
class QvkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvk-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);  // a failed case keeps its files to look at
  }
  fs::path dir_;
};

}  // namespace qvk::runtest
