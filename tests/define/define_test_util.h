// Shared pieces of the tests of qvkdefine: the program run in a directory of
// its own with answers on standard input and the stand-ins of
// testing/standins first on PATH; the program inputs of a qvkfix structure
// (water_inputs.py beside this file); the filler of open restart steps
// (tests/tools/qvkfill.py) and its independent restart reader.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "analysis/test_qvk_util.h"
#include "foundation/qvk_process.h"
#include "support/python.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qvk::deftest {

namespace fs = std::filesystem;
using qvk::test::lines_of;
using qvk::test::slurp;
using qvk::test::write;

inline std::string standins() { return std::string(QVK_SOURCE_DIR) + "/testing/standins"; }
inline std::string tools() { return std::string(QVK_SOURCE_DIR) + "/tests/tools"; }

// The bundled Turbomole water (examples/water: its inputs; its answers beside them).
inline fs::path example_water() { return fs::path(QVK_SOURCE_DIR) / "examples" / "water"; }
// A new directory `d` with the example's inputs.
inline fs::path copy_example_water(const fs::path& d) {
  fs::create_directories(d);
  for (const char* f : {"control", "coord", "basis", "auxbasis", "mos", "job.last"})
    fs::copy_file(example_water() / f, d / f);
  return d;
}

// n empty answers: every prompt takes its default.
inline std::string empty_answers(int n = 60) { return std::string(static_cast<std::size_t>(n), '\n'); }

struct define_result {
  int status = -1;  // exit status (128 + signal when killed)
  std::string out, err;
};

// Runs qvkdefine in `dir` with `answers` as standard input (its end is the
// end of the input); PATH starts with the stand-ins; `env` adds variables.
inline define_result run_define(const fs::path& dir, const std::string& answers,
                                const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const char* old = getenv("PATH");
  std::vector<std::pair<std::string, std::string>> vars{{"PATH", standins() + ":" + (old ? old : "/usr/bin:/bin")}};
  vars.insert(vars.end(), env.begin(), env.end());
  const auto r = qvk::test::run_redirected({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, dir, dir, answers, vars);
  for (const char* f : {".stdin", ".stdout", ".stderr"}) fs::remove(dir / f);
  return {r.status, r.out, r.err};
}

// The input of `program` (tm, dalton, g03, adf, molp) for a qvkfix molecule,
// and model.coord with the structure as written (bohr).
inline bool write_inputs(const fs::path& dir, const std::string& program, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{qvk::test::python(), std::string(QVK_SOURCE_DIR) + "/tests/define/water_inputs.py",
                                dir.string(), program};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_program(argv) == 0;
}

// Fills the open steps of dir/restart with the model (args: the structure).
inline bool fill_open(const fs::path& dir, std::vector<std::string> args) {
  std::vector<std::string> argv{qvk::test::python(), tools() + "/qvkfill.py", (dir / "restart").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv) == 0;
}

// Runs a Python snippet with tests/tools importable; argv[1] is the tools
// directory, the rest follow.
inline bool run_python(const std::string& code, std::vector<std::string> args) {
  std::vector<std::string> argv{qvk::test::python(), "-c", code, tools()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv) == 0;
}

// Every entry of the directory whose name marks a temporary file of the
// atomic writer ("." + name + ".qvk-tmp.XXXXXX").
inline std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> t;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 15 && n[0] == '.' && n.compare(n.size() - 15, 9, ".qvk-tmp.") == 0) t.push_back(n);
  }
  return t;
}

// The number of times `what` occurs in `text`.
inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// True when `line` is one whole line of `text`.
inline bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// A fresh directory per test, kept when the test failed.
using DefineDir = qvk::runtest::QvkDir;

// The same for tests whose inputs come from the model: skipped without
// python3 and numpy.
class ModelDir : public DefineDir {
 protected:
  void SetUp() override {
    DefineDir::SetUp();
    if (!qvk::test::have_numpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy not found";
  }
};

}  // namespace qvk::deftest
