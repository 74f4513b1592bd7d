// A run directory is one whole preparation or it is refused.  On the
// bundled Turbomole water (examples/water), prepared with its answers
// (Raman at 514.5 nm) and then prepared again with other answers (632.8 nm):
// - qvkdefine stopped at each point where the re-preparation changes the
//   directory (each rename, unlink, link and wait of the process, found by
//   tracing one whole re-preparation with strace), by SIGKILL before the
//   call and by SIGTERM after it (strace's signal injection): the directory
//   then holds its earlier files, or the new ones all, or qvk and qvkdc
//   refuse it with the line that says the preparation did not finish; never
//   a run;
// - the qvk_control of another preparation (other laser frequency, points
//   per coordinate, step length) beside the restart file: qvkdc and qvk
//   refuse the pair naming the difference, and no step is handed out.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "chain_test_util.h"

namespace qvk::chaintest {
namespace {

const std::vector<std::string> example_inputs = {"control", "coord", "basis", "auxbasis", "mos", "job.last"};
// The calls at which the preparation changes the directory or waits for a site script.
const std::string traced = "rename,renameat,renameat2,unlink,unlinkat,link,linkat,wait4";
const std::string mark = "qvkdefine.unfinished";

class PreparedWhole : public ChainRun {
 protected:
  // A directory `name` with the example's inputs, prepared with `answers`.
  fs::path prepared(const std::string& name, const std::string& answers) {
    const fs::path d = dir_ / name;
    fs::create_directories(d);
    for (const std::string& f : example_inputs) fs::copy_file(source("examples/water/" + f), d / f);
    write(dir_ / (name + ".answers"), answers);
    EXPECT_EQ(run({program("qvkdefine")}, d, dir_ / (name + ".define"), dir_ / (name + ".answers")), 0)
        << slurp(dir_ / (name + ".define"));
    return d;
  }
  // The directory's plain files (no hidden ones, not the log of a qvkdc
  // that refused it) and their contents, the run directory's path in them
  // written as "<dir>".
  static std::map<std::string, std::string> files(const fs::path& d) {
    std::map<std::string, std::string> c;
    const std::string path = fs::canonical(d).string();
    for (const auto& e : fs::directory_iterator(d)) {
      const std::string n = e.path().filename().string();
      if (n[0] == '.' || n == "fort.41" || !e.is_regular_file()) continue;
      std::string text = slurp(e.path());
      for (auto p = text.find(path); p != std::string::npos; p = text.find(path, p)) text.replace(p, path.size(), "<dir>");
      c[n] = text;
    }
    return c;
  }
  // qvkdefine with `answers` under strace with `options`; its exit status.
  int traced_define(const fs::path& d, const std::string& answers, const std::vector<std::string>& options) {
    write(dir_ / "again.answers", answers);
    std::vector<std::string> argv{"/usr/bin/strace", "-qq"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(program("qvkdefine"));
    return run(argv, d, dir_ / "again.define", dir_ / "again.answers");
  }
  // The names of the files in which two sets differ.
  static std::string differences(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [n, text] : a)
      if (!b.count(n) || b.at(n) != text) names += " " + n;
    for (const auto& [n, text] : b)
      if (!a.count(n)) names += " " + n;
    return names;
  }
  static bool has_handout(const std::string& out) {
    for (const auto& l : lines_of(out))
      if (l.find("-> ") != std::string::npos) return true;
    return false;
  }
};

std::string first_answers() { return slurp(source("examples/water/answers")); }
// Change the parameters, keep the defaults of qvk_control and the program,
// Raman at 632.8 nm instead of 514.5, the options and the job files as before.
const std::string other_answers = "y\n\n\n\n\nraman on\nwl 632.8\n\n\n\n";

TEST_F(PreparedWhole, QvkdefineStoppedAtEachChangeLeavesAWholeDirectoryOrARefusedOne) {
  if (test::run_in({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}, dir_.string(),
                   (dir_ / "strace.probe").string(), 60) != 0)
    GTEST_SKIP() << "strace cannot trace here: " << slurp(dir_ / "strace.probe");
  settings("water");

  // The calls of a whole re-preparation, in order, and the files it leaves.
  const fs::path whole = prepared("whole", first_answers());
  ASSERT_EQ(traced_define(whole, other_answers, {"-o", (dir_ / "trace").string(), "-e", "trace=" + traced}), 0)
      << slurp(dir_ / "again.define");
  std::vector<std::string> calls;
  for (const auto& l : lines_of(slurp(dir_ / "trace")))
    if (!l.empty() && l[0] != '-' && l[0] != '+') calls.push_back(l.substr(0, l.find('(')));
  ASSERT_GE(calls.size(), 10u) << slurp(dir_ / "trace");
  const auto complete = files(whole);
  ASSERT_EQ(complete.count(mark), 0u);

  int refused = 0, whole_earlier = 0, whole_new = 0;
  for (const auto& [sig, name] : std::vector<std::pair<int, std::string>>{{SIGKILL, "KILL"}, {SIGTERM, "TERM"}}) {
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const int k = ++seen[calls[i]];
      const std::string where = name + " at " + calls[i] + " #" + std::to_string(k);
      SCOPED_TRACE(where);
      const fs::path d = prepared("case-" + name + "-" + std::to_string(i + 1), first_answers());
      const auto earlier = files(d);
      EXPECT_EQ(traced_define(d, other_answers,
                              {"-o", "/dev/null", "-e", "trace=" + calls[i], "-e",
                               "inject=" + calls[i] + ":signal=" + name + ":when=" + std::to_string(k)}),
                128 + sig)
          << slurp(dir_ / "again.define");
      if (!fs::exists(d / mark)) {
        const auto now = files(d);
        if (now == earlier)
          ++whole_earlier;
        else if (now == complete)
          ++whole_new;
        else
          ADD_FAILURE() << "neither the earlier files nor the new ones, and no mark: earlier" << differences(now, earlier)
                        << "; new" << differences(now, complete);
        continue;
      }
      ++refused;
      const std::string line = "the preparation of " + fs::canonical(d).string() +
                               " did not finish (qvkdefine was stopped before its end): run qvkdefine again";
      EXPECT_EQ(run({program("qvk")}, d, dir_ / "qvk.stdout"), 1);
      EXPECT_NE(slurp(dir_ / "qvk.stdout").find(" qvk: " + line + "\n"), std::string::npos)
          << slurp(dir_ / "qvk.stdout");
      EXPECT_FALSE(fs::exists(d / "qvk.out"));
      const std::string restart = slurp(d / "restart");
      EXPECT_EQ(run({program("qvkdc")}, d, dir_ / "qvkdc.out"), 1);
      const std::string out = slurp(dir_ / "qvkdc.out");
      EXPECT_NE(out.find(" qvkdc: " + line + "\n"), std::string::npos) << out;
      EXPECT_FALSE(has_handout(out)) << out;
      EXPECT_EQ(slurp(d / "restart"), restart);
    }
  }
  // Each way out occurs: before the first change, after the last, and in between.
  EXPECT_EQ(whole_earlier, 1);
  EXPECT_EQ(whole_new, 1);
  EXPECT_EQ(refused, 2 * static_cast<int>(calls.size()) - 2);

  // qvkdefine run again over a refused directory: keeping its qvk_control
  // (an empty answer) is not taken, and the files stay; the same answers as
  // before ("y") make it whole.
  const fs::path again = dir_ / ("case-TERM-" + std::to_string(calls.size() / 2));
  ASSERT_TRUE(fs::exists(again / mark));
  const auto refused_files = files(again);
  write(dir_ / "keep.answers", "\n\n");
  EXPECT_EQ(run({program("qvkdefine")}, again, dir_ / "keep.define", dir_ / "keep.answers"), 1);
  const std::string kept = slurp(dir_ / "keep.define");
  int notes = 0;
  for (const auto& l : lines_of(kept)) notes += l.find("*** The last preparation of this directory did not finish") != std::string::npos;
  EXPECT_EQ(notes, 3) << kept;  // before the question and after each of the two empty answers
  EXPECT_EQ(differences(files(again), refused_files), "");
  EXPECT_TRUE(fs::exists(again / mark));
  EXPECT_EQ(run({program("qvkdefine")}, again, dir_ / "rerun.define", dir_ / "again.answers"), 0)
      << slurp(dir_ / "rerun.define");
  EXPECT_EQ(differences(files(again), complete), "");
}

TEST_F(PreparedWhole, TheControlFileOfAnotherPreparationBesideTheRestartFileIsRefused) {
  settings("water");
  const double w514 = 45.5633525 / 514.5, w632 = 45.5633525 / 632.8;  // [hartree]
  struct other_case {
    const char* name;
    std::string answers;  // the other preparation's
    std::vector<std::string> qvkdc_lines, qvk_lines;
  };
  const std::string a = first_answers();
  const std::vector<other_case> cases = {
      {"laser frequency", "\n\ndesy\n\n\nraman on\nwl 632.8\n\ncnop -np 3\nxmol on\n\n\n",
       {"****** <control> file has been changed:", "****** laser frequency 1 on restart file :",
        "****** current program frequency 1 from qvk_control:"},
       {"ERROR: laser frequency 1 has been changed !", "   --> frequency 1 on restart file [hartree]     :",
        "   --> current program frequency 1 [hartree] :"}},
      {"points per coordinate", "\n\ndesy\nnum\nnum 5\n\n\n\nraman on\nwl 514.5\n\ncnop -np 3\nxmol on\n\n\n",
       {"****** restart file is using            2  point formula",
        "****** current program is using            4  point formula"},
       {"ERROR: numderiv has been changed !"}},
      {"step length", "\n\ndesy\nnum\ncstep 0.02\n\n\n\nraman on\nwl 514.5\n\ncnop -np 3\nxmol on\n\n\n",
       {"****** cstep has been changed:"},
       {"ERROR: cstep has been changed:"}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const other_case& c = cases[n];
    SCOPED_TRACE(c.name);
    const fs::path here = prepared("here" + std::to_string(n), a);
    const fs::path other = prepared("other" + std::to_string(n), c.answers);
    fs::copy_file(other / "qvk_control", here / "qvk_control", fs::copy_options::overwrite_existing);
    const std::string restart = slurp(here / "restart");

    EXPECT_EQ(run({program("qvkdc")}, here, dir_ / "qvkdc.out"), 1);
    const std::string out = slurp(dir_ / "qvkdc.out");
    for (const std::string& l : c.qvkdc_lines) EXPECT_NE(out.find("\n " + l), std::string::npos) << l << "\n" << out;
    EXPECT_NE(out.find("| incompatible restart file"), std::string::npos) << out;
    EXPECT_FALSE(has_handout(out)) << out;
    EXPECT_EQ(slurp(here / "restart"), restart);

    EXPECT_EQ(run({program("qvk")}, here, dir_ / "qvk.stdout"), 1);
    EXPECT_NE(slurp(dir_ / "qvk.stdout").find(" qvk: incompatible restart file: "), std::string::npos);
    const std::string report = slurp(here / "qvk.out");
    for (const std::string& l : c.qvk_lines) EXPECT_NE(report.find("\n " + l), std::string::npos) << l << "\n" << report;

    // The two frequencies named are the wavelengths' (the file's first).
    if (n == 0) {
      for (const std::string& text : {out, report}) {
        std::vector<double> named;
        for (const auto& l : lines_of(text))
          if (l.find("frequency 1 on restart file") != std::string::npos ||
              l.find("current program frequency 1") != std::string::npos)
            named.push_back(std::stod(l.substr(l.rfind(':') + 1)));
        ASSERT_EQ(named.size(), 2u) << text;
        EXPECT_NEAR(named[0], w514, 1e-8);
        EXPECT_NEAR(named[1], w632, 1e-8);
      }
    }
  }
}

}  // namespace
}  // namespace qvk::chaintest
