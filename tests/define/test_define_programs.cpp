// The chain qvkdefine -> single points -> qvk for water inputs of each of the
// five programs: qvkdefine answers every prompt with its default (the
// control file "defaults" gives $symmetry c2v and $maxsym), the model of
// qvkfix plays the single points by filling exactly the steps the restart
// file leaves open, and qvk must then give the model's harmonic wavenumbers.
// With $maxsym on qvk completes the steps marked redundant by symmetry, so
// the test shows that qvkdefine marks exactly those.  None of the
// directories holds the output of an earlier run, so the electronic energy
// is not known from qvkdefine to qvk.out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "control/qvk_restart.h"

#include "define_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::deftest;

// numpy's harmonic wavenumbers [cm-1] of the model for the structure of a
// coord file: eigenvalues of the mass-weighted Hessian, the six smallest dropped.
const char* reference = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfix, qvkfill
syms, x = qvkfill.read_coord(sys.argv[2])
model = qvkfix.Model(syms, np.array(x))
m = np.repeat([qvkfix.MASSES[s] for s in syms], 3)
lam = np.sort(np.linalg.eigvalsh(model.hessian / np.sqrt(np.outer(m, m))))
with open(sys.argv[3], "w") as f:
    f.write("\n".join("%.8f" % (np.sqrt(v) * 5140.48714798366) for v in lam[6:]) + "\n")
)PY";

class FivePrograms : public DefineDir {};

TEST_F(FivePrograms, RestartFilesOfTheDefaultDialogueServeQvk) {
  if (!qvk::test::have_numpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy not found";
  const fs::path ref = dir_ / "reference.txt";
  ASSERT_TRUE(write_inputs(dir_ / "ref", "g03"));
  ASSERT_TRUE(run_python(reference, {(dir_ / "ref" / "model.coord").string(), ref.string()}));
  const std::vector<double> expected = qvk::runtest::read_numbers(ref);
  ASSERT_EQ(expected.size(), 3u);

  for (const char* program : {"tm", "dalton", "g03", "adf", "molp"}) {
    for (const bool maxsym : {true, false}) {
      SCOPED_TRACE(std::string(program) + (maxsym ? " maxsym on" : " maxsym off"));
      const fs::path d = dir_ / (std::string(program) + (maxsym ? "_on" : "_off"));
      ASSERT_TRUE(write_inputs(d, program));
      write(d / "defaults", std::string("$qvk_control\n$symmetry c2v\n$maxsym ") + (maxsym ? "on" : "off") + "\n$end\n");
      const define_result r = run_define(d, "defaults\n" + empty_answers());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::string qc = slurp(d / "qvk_control");
      EXPECT_NE(qc.find("\n$symmetry c2v\n"), std::string::npos) << qc;
      EXPECT_NE(qc.find(maxsym ? "\n$maxsym on\n" : "\n$maxsym off\n"), std::string::npos);

      // Open steps: with $maxsym the non-redundant distortions of O and one
      // H (9 of 18), without it every step of the two unique atoms (12).
      {
        qvk::control_rec hdr;
        qvk::dmatrix g, dp, p, gl, ga, a;
        std::vector<int> flags;
        std::vector<std::string> names;
        int status = 0;
        qvk::read_restart((d / "restart").string(), hdr, g, dp, p, gl, ga, a, flags, names, status, false, false);
        EXPECT_EQ(status, qvk::restart_fresh);
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), maxsym ? 9 : 12);
      }
      ASSERT_TRUE(fill_open(d, {"--coord", (d / "model.coord").string()}));
      const auto res = qvk::runtest::run_qvk(d);
      ASSERT_EQ(res.status, 0) << res.out << res.report.substr(0, 2000);
      const std::vector<double> wn = qvk::runtest::eigval_lines(res.report);
      ASSERT_EQ(wn.size(), expected.size()) << res.report;
      for (std::size_t k = 0; k < wn.size(); ++k) EXPECT_NEAR(wn[k], expected[k], 0.01) << "mode " << k + 1;

      // No earlier run left an energy to read: qvkdefine says so and how
      // to give it, writes 0, and qvk reports the energies as not known.
      EXPECT_NE(r.out.find(" *** Electronic energy not known: give it in Hartree on the line "
                           "\"$total electronic energy\" of qvk_control *** \n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(qc.find("\n$total electronic energy         0.0000000000\n"), std::string::npos) << qc;
      EXPECT_NE(res.report.find("\n   Total Energy  [Hartree]      :           not known\n"), std::string::npos);
    }
  }
}

}  // namespace
