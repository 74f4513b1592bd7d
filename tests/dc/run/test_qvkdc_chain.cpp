// The whole chain as a new user runs it in a Gaussian water directory:
// qvkdefine with its answers on standard input, qvkdc on a private daemon
// with "node <this host> 3", then qvk.  Every step the run computed holds
// the analytic model's values at its displaced structure (and the Gaussian
// outputs the model's energies), and qvk's wavenumbers, IR intensities and
// Raman activities are the model's (numpy, tests/dc/tools/step_model.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/test_qvk_oracle.h"
#include "dc/run/run_test_util.h"

namespace qvk::runtest {
namespace {

class Chain : public QvkdcRun {
 protected:
  // qvkdefine with a defaults file (c2v, symmetry-unique steps, `extra`),
  // then the node list of three processes and the stand-ins' directory.
  void define(const std::string& extra) {
    write(dir_ / "defaults", "$qvk_control\n$symmetry c2v\n$maxsym on\n" + extra + "$end\n");
    std::string answers = "defaults\n" + std::string(60, '\n');
    write(dir_ / ".answers", answers);
    ASSERT_EQ(test::run_in({std::string(QVK_BINARY_DIR) + "/qvkdefine"}, ".", (dir_ / "define.out").string(), 120,
                           (dir_ / ".answers").string()),
              0)
        << slurp(dir_ / "define.out");
    // The node list a user asks for, and where the programs are.
    write(dir_ / "USE_NODES", "node " + host_name() + " 3 100\n");
    write(dir_ / "DCINPUT", slurp(dir_ / "DCINPUT") + "PROGDIR " + standin_bin() + "\n");
    fs::copy_file(dir_ / "restart", dir_ / "restart.before");
  }

  // qvk in the directory; its report.
  std::string analyse() {
    const auto r = output_of({std::string(QVK_BINARY_DIR) + "/qvk"}, dir_ / "qvk.stdout");
    EXPECT_EQ(r.status, 0) << r.out;
    return slurp(dir_ / "qvk.out");
  }
};

TEST_F(Chain, GaussianWaterFromDefineToTheSpectrum) {
  QVK_REQUIRE_NUMPY();
  settings();
  // The user's structure: the model's water with bonds 0.01 % longer, so
  // that no displaced structure is a stationary point of the model.
  ASSERT_TRUE(inputs(1.0001));
  define("");
  ASSERT_EQ(run_master(), 0) << out();
  const auto c = check(dir_ / "restart.before");
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(c.out, "ok 9 9\n");  // the nine symmetry-unique steps, nine Gaussian outputs
  const std::string o = out();
  EXPECT_NE(o.find("** time used in qvkdc: "), std::string::npos);
  EXPECT_EQ(o.find("CAUTION"), std::string::npos) << o;

  const std::string report = analyse();
  ASSERT_EQ(output_of({test::python(), step_model(), "oracle", dir_.string(), "water"}, dir_ / ".oracle.out").status, 0);
  const oracle_data want = read_oracle(dir_);
  const auto tables = intensity_tables(report);
  ASSERT_GE(tables.size(), 1u) << report;
  const auto& ir = tables[0];
  ASSERT_EQ(ir.rows.size(), want.modes.size()) << report;
  for (std::size_t k = 0; k < want.modes.size(); ++k) {
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    EXPECT_NEAR(num(ir.rows[k][3]), want.modes[k].wavenumber, 0.01);
    EXPECT_NEAR(num(ir.rows[k][4]), want.modes[k].ir, 1e-3 * want.modes[k].ir);
  }
}

// The route as chemists write it: the polarizability job the slaves make of
// it must be one the program reads (the stand-in reads routes as Gaussian
// does), so that every step is done and the Raman table is the model's.
struct route_case {
  const char* name;
  const char* route;
};

void PrintTo(const route_case& c, std::ostream* os) { *os << c.name; }

class RamanChain : public Chain, public ::testing::WithParamInterface<route_case> {};

TEST_P(RamanChain, GaussianWaterWithRamanAtOneLaserFrequency) {
  QVK_REQUIRE_NUMPY();
  settings();
  ASSERT_TRUE(inputs(1.0001, {}, GetParam().route));
  define("$ramanew          1\n      0.07723400\n$dynfreq       0.07723400\n");
  ASSERT_EQ(run_master(), 0) << out();
  const auto c = check(dir_ / "restart.before");
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(c.out, "ok 9 9\n");
  const std::string report = analyse();
  ASSERT_EQ(output_of({test::python(), step_model(), "oracle", dir_.string(), "water", "0.077234"},
                      dir_ / ".oracle.out")
                .status,
            0);
  const oracle_data want = read_oracle(dir_);
  const auto tables = intensity_tables(report);
  ASSERT_GE(tables.size(), 2u) << report;
  const auto &ir = tables[0], &raman = tables[1];
  ASSERT_EQ(raman.rows.size(), want.modes.size()) << report;
  for (std::size_t k = 0; k < want.modes.size(); ++k) {
    SCOPED_TRACE("mode " + std::to_string(k + 1));
    EXPECT_NEAR(num(ir.rows[k][3]), want.modes[k].wavenumber, 0.01);
    EXPECT_NEAR(num(raman.rows[k][4]), want.modes[k].activity[0], 1e-3 * want.modes[k].activity[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, RamanChain,
                         ::testing::Values(route_case{"Force", "#p HF/STO-3G Force"},
                                           route_case{"LowerCase", "#p hf/sto-3g force"},
                                           route_case{"ContinuationLine", "#n hf/sto-3g\n force=nostep scf=tight"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvk::runtest
