// Every start-up failure of qvk ends the run with its message and exit
// status 1: missing inputs, Raman together with optical activity, optical
// activity outside point group c1, a structure that lacks its point group
// (at start-up or in a tighter later stage), restart files that are
// missing, unfinished, unreadable or do not belong to the run, and what the
// intensities-only mode refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_qvk_util.h"

namespace qvk::runtest {
namespace {

enum class where { out, err, report };

struct failure_case {
  const char* name;
  const char* fixture;                      // options of the fixture generator (JSON)
  std::function<void(const fs::path&)> edit;  // what is broken after it was written
  where stream;                             // where the message must appear
  const char* text;
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

// Water whose second hydrogen is 5e-4 bohr off its mirror image: within the
// 0.001 bohr of the start-up test, outside the 1e-4 bohr of the unique atoms.
const char* skewed_water =
    R"({"atoms": [["O", 0.0, 0.0, -0.1241349], ["H", 0.0, 1.4314220, 0.9850753],)"
    R"( ["H", 0.0, -1.4319220, 0.9850753]], "symmetry": "c2v"})";

// The header of a restart file of a normal-mode run, widened to the
// coordinates of one more atom.
void widen_restart_header(const fs::path& dir) {
  auto lines = lines_of(slurp(dir / "restart"));
  ASSERT_GE(lines.size(), 3u);
  ASSERT_EQ(lines[2].substr(20, 5), "    9");
  lines[2].replace(20, 5, "   12");
  test::write_lines(dir / "restart", lines);
}

void add_dummy_atom(const fs::path& dir) {
  auto text = slurp(dir / "coord");
  const auto at = text.find("$end");
  text.insert(at, "      0.0000000000      0.0000000000      3.0000000000     q\n");
  write(dir / "coord", text);
}

const failure_case cases[] = {
    {"NoControlFile", R"({"molecule": "water"})", [](const fs::path& d) { fs::remove(d / "qvk_control"); }, where::out,
     "** testfile: file qvk_control does not exist.\n"},
    {"NoRestartFile", R"({"molecule": "water"})", [](const fs::path& d) { fs::remove(d / "restart"); }, where::out,
     "** testfile: file restart does not exist.\n"},
    // The control file is not read yet when "restart" is looked for.
    {"RestartNamedOtherwise", R"({"molecule": "water", "restart_name": "other"})",
     [](const fs::path&) {}, where::out, "** testfile: file restart does not exist.\n"},
    {"NoCoordFile", R"({"molecule": "water"})", [](const fs::path& d) { fs::remove(d / "coord"); }, where::out,
     "** testfile: file coord does not exist.\n"},
    // The coord file named in the Turbomole control file is read, but "coord" must exist.
    {"TurbomoleCoordNamedOtherwise", R"({"molecule": "water"})",
     [](const fs::path& d) {
       fs::rename(d / "coord", d / "geometry");
       set_key(d / "control", "$coord", "$coord    file=geometry");
     },
     where::out, "** testfile: file coord does not exist.\n"},
    {"RamanWithOpticalActivity", R"({"molecule": "water"})",
     [](const fs::path& d) {
       set_key(d / "qvk_control", "$ramanew", "$ramanew 1");
       set_key(d / "qvk_control", "$vroaew", "$vroaew 1");
     },
     where::err, " qvk: MIRACLE: $ramanew and $vroaew are both set; QVK computes Raman or optical-activity intensities, not both\n"},
    // G' and A derivatives are complete only in C1.
    {"OpticalActivityOutsideC1", R"({"molecule": "water", "vroaew": 1})", [](const fs::path&) {}, where::report,
     "*** Raman optical activity ($vroaew > 0) is evaluated"},
    {"WrongSymmetry", R"({"molecule": "water"})",
     [](const fs::path& d) { set_key(d / "qvk_control", "$symmetry", "$symmetry c3v"); }, where::report,
     "\n *** Molecule does not fit into symmetry:c3v *** \n"},
    {"WrongIsotopomerSymmetry", R"({"molecule": "water"})",
     [](const fs::path& d) {
       set_key(d / "qvk_control", "$changemass", "$changemass 2 2.014101778");
       set_key(d / "qvk_control", "$isosym", "$isosym c2v");
     },
     where::report, "\n *** Molecule does not fit into symmetry:c2v *** \n"},
    {"TighterSymmetryStage", skewed_water, [](const fs::path&) {}, where::out,
     " ERROR: Molecule has not desired symmetry."},
    {"TighterSymmetryStageInReport", skewed_water, [](const fs::path&) {}, where::report,
     " ERROR: Molecule has not desired symmetry."},
    {"OtherNumberOfPoints", R"({"molecule": "water"})",
     [](const fs::path& d) { set_key(d / "qvk_control", "$numderiv", "$numderiv    2"); }, where::err,
     " qvk: incompatible restart file: numderiv has been changed\n"},
    {"RestartOfAnotherMolecule", R"({"molecule": "water"})",
     [](const fs::path& d) {
       const fs::path other = d / "ammonia";
       ASSERT_TRUE(make_fixture(other, R"({"molecule": "ammonia"})"));
       fs::copy_file(other / "restart", d / "restart", fs::copy_options::overwrite_existing);
     },
     where::err, " qvk: incompatible restart file: number of coordinates has been changed\n"},
    {"OtherLaserFrequencies", R"({"molecule": "water", "ramanew": 2, "dynfreq": [0.05, 0.0856]})",
     [](const fs::path& d) {
       set_key(d / "qvk_control", "$ramanew", "$ramanew          1");
       set_key(d / "qvk_control", "$dynfreq", "$dynfreq       0.08560000");
     },
     where::err, " qvk: incompatible restart file: number of laser frequencies has been changed\n"},
    {"NamedRestartMissing", R"({"molecule": "water"})",
     [](const fs::path& d) { set_key(d / "qvk_control", "$restart", "$restart =elsewhere"); }, where::report,
     "*** Restart file does not exist."},
    {"StepsHandedOut", R"({"molecule": "water", "running": "3", "open_steps": "4"})", [](const fs::path&) {},
     where::report, "*** Some calculations are not finished."},
    {"StepsToCompute", R"({"molecule": "water", "state": "fresh"})", [](const fs::path&) {}, where::report,
     "*** Not all calculations have been done yet."},
    {"UnreadableData", R"({"molecule": "water"})",
     [](const fs::path& d) {
       auto lines = lines_of(slurp(d / "restart"));
       std::string text;
       for (std::size_t i = 0; i + 3 < lines.size(); ++i) text += lines[i] + "\n";  // the last gradients missing
       write(d / "restart", text);
     },
     where::report, "*** Not all data necessary for frequency analysis"},
    // A digit inserted into the first dipole value shifts the fields behind
    // it: a read error naming the file and the line, never other numbers.
    {"StrayDigitInARestartValue", R"({"molecule": "water"})",
     [](const fs::path& d) {
       auto lines = lines_of(slurp(d / "restart"));
       ASSERT_NE(lines.at(12).find("dipoles"), std::string::npos);
       lines.at(13).insert(8, "3");
       test::write_lines(d / "restart", lines);
     },
     where::out, "(file restart, line 14)"},
    {"ModeCountsDiffer", R"({"molecule": "water", "modes": "all"})",
     [](const fs::path& d) {
       auto text = slurp(d / "qvk_control");
       const auto at = text.find("$nummodes   3");
       ASSERT_NE(at, std::string::npos);
       text.replace(at, 13, "$nummodes   2");
       write(d / "qvk_control", text);
     },
     where::err, " qvk: incompatible restart file: number of normal modes has been changed\n"},
    {"ModesWithOneSidedDifferences", R"({"molecule": "water", "modes": "all"})",
     [](const fs::path& d) { set_key(d / "qvk_control", "$dtype", "$dtype fward"); }, where::report,
     "*** The intensities-only mode needs central differences"},
    {"ModesWithDummyAtom", R"({"molecule": "water", "modes": "all"})",
     [](const fs::path& d) {
       add_dummy_atom(d);
       widen_restart_header(d);
     },
     where::report, "*** Dummy atoms are not supported in the intensities-only mode."},
};

class QvkStartupFailures : public QvkDir, public ::testing::WithParamInterface<failure_case> {};

TEST_P(QvkStartupFailures, StopWithTheirMessageAndStatusOne) {
  QVK_REQUIRE_NUMPY();
  const auto& c = GetParam();
  ASSERT_TRUE(make_fixture(dir_, c.fixture));
  c.edit(dir_);
  if (HasFatalFailure()) return;
  const run_result r = run_qvk(dir_);
  EXPECT_EQ(r.status, 1) << "stdout:\n" << r.out << "stderr:\n" << r.err;
  const std::string& text = c.stream == where::out ? r.out : c.stream == where::err ? r.err : r.report;
  expect_one_line_on_standard_error(r.err);
  if (c.stream == where::err)
    EXPECT_EQ(text, c.text);  // the one line of the stop, nothing else
  else
    EXPECT_NE(text.find(c.text), std::string::npos) << "looked for: " << c.text << "\nin:\n" << text;
  // The banner is always the first thing in qvk.out.
  EXPECT_EQ(r.report.rfind("\n +------", 0), 0u);
  EXPECT_EQ(r.report.find("time used in qvk"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, QvkStartupFailures, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvk::runtest
