// read_restart against files from the fixture generator (tests/tools/qvkfix.py),
// which writes the layout from its description and keeps the exact values it
// wrote: every value read must equal the generator's, in both header families,
// and a file read and written again must come out byte for byte as the
// generator wrote it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "restart_test_util.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;

using ctltest::CaptureCout;
using rsttest::qvkfix;
using rsttest::read_truth;
using rsttest::restart_read;
using rsttest::worst_relative;

class RestartRead : public ctltest::ControlDir {
 protected:
  std::string gen(const std::string& sub, const std::vector<std::string>& args) {
    const std::string d = (dir_ / sub).string();
    EXPECT_TRUE(qvkfix(d, args)) << "qvkfix.py failed";
    return d;
  }
};

TEST_F(RestartRead, WaterFileHasItsLayoutAndReadsBackExactly) {
  QVK_REQUIRE_NUMPY();
  const std::string d = gen("water", {"--molecule", "water"});
  const std::string text = slurp(d + "/restart");
  // 6 header lines; per atom a flag line and a name line; dipole blocks of
  // 18 values (header + 5 lines); gradient blocks of 54 values (header + 14).
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 75);
  const auto lines = rsttest::lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "  400    1    1    0    9    2    0");

  const auto truth = read_truth(d + "/qvkfix_truth.txt");
  restart_read r;
  CaptureCout quiet;
  r.read(d + "/restart", false, false);
  EXPECT_EQ(r.status, restart_done);
  EXPECT_EQ(r.ctrl.restartfile, d + "/restart");
  EXPECT_EQ(r.ctrl.title, "qvk calculation");
  EXPECT_EQ(r.ctrl.version, 400);
  EXPECT_EQ(r.ctrl.nvar, 9);
  EXPECT_EQ(r.ctrl.numderiv, 1);
  EXPECT_EQ(r.ctrl.nummodes, 0);
  EXPECT_EQ(r.ctrl.cstep, 0.01);
  EXPECT_EQ(r.istepfl, truth.at("istepfl").ints());
  EXPECT_EQ(r.nvmach, (std::vector<std::string>{"node01", "node02", "node03", "node04", "node01", "node02", "node03",
                                                "node04", "node01", "node02", "node03", "node04", "node01", "node02",
                                                "node03", "node04", "node01", "node02"}));
  EXPECT_EQ(worst_relative(r.dipols, truth.at("dipols").array(), 1e-10), 0.0);
  EXPECT_EQ(worst_relative(r.gradients, truth.at("gradients").array(), 1e-10), 0.0);
  EXPECT_TRUE(r.pols.empty());
  EXPECT_TRUE(r.gtenlao.empty() && r.gtenao.empty() && r.aten.empty());
}

// One generated file: how it was made and how the run reads it.
struct read_case {
  const char* sub;
  std::vector<std::string> args;
  bool raman, vroa;
  bool dynfreq;  // the run has a frequency list (restart_ctrl.dynfreq set)
};

TEST_F(RestartRead, EveryArrayOfEveryKindOfFileReadsAsGenerated) {
  QVK_REQUIRE_NUMPY();
  const std::vector<read_case> cases = {
      {"ch4_raman", {"--molecule", "methane", "--numderiv", "2", "--ramanew", "2", "--dynfreq", "0.0773", "0.0856"},
       true, false, true},
      {"h2o2_vroa_tm",
       {"--molecule", "h2o2", "--numderiv", "3", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1"},
       false, true, true},
      {"nh3_vroa_dalton_static", {"--molecule", "ammonia", "--vroaew", "1", "--progno", "2"}, false, true, false},
      {"h2o_modes", {"--molecule", "water", "--modes", "all", "--ramanew", "1", "--dynfreq", "0.0773"}, true, false,
       true},
      {"c6h6_maxsym", {"--molecule", "benzene", "--unique-atoms", "1,7", "--fill", "garbage"}, false, false, false},
      {"dc_h2o2_vroa_tm",
       {"--family", "qvkdc", "--molecule", "h2o2", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1",
        "--title", "a run title of the distributed driver"},
       false, true, true},
      {"dc_water", {"--family", "qvkdc", "--molecule", "water", "--numderiv", "2"}, false, false, false},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.sub);
    const std::string d = gen(c.sub, c.args);
    const auto truth = read_truth(d + "/qvkfix_truth.txt");
    restart_read r;
    if (c.dynfreq) r.ctrl.dynfreq = truth.at("omegas").v;
    std::ostringstream report;
    r.read(d + "/restart", c.raman, c.vroa, &report);
    EXPECT_EQ(r.status, restart_done) << report.str();
    EXPECT_EQ(r.ctrl.nvar, truth.at("nvar").value());
    EXPECT_EQ(2 * r.ctrl.numderiv, truth.at("nd").value());
    EXPECT_EQ(r.ctrl.nummodes, truth.at("nummodes").value());
    EXPECT_EQ(restart_inputpol(r.ctrl), truth.at("inputpol").value());
    EXPECT_EQ(r.istepfl, truth.at("istepfl").ints());
    EXPECT_EQ(r.dipols.extent(2), r.ctrl.nvar);
    EXPECT_EQ(worst_relative(r.dipols, truth.at("dipols").array(), 1e-10), 0.0);
    if (r.ctrl.nummodes == 0) {
      EXPECT_EQ(worst_relative(r.gradients, truth.at("gradients").array(), 1e-10), 0.0);
    }
    if (c.raman || c.vroa) {
      EXPECT_EQ(worst_relative(r.pols, truth.at("pols").array(), 1e-10), 0.0);
    }
    if (c.vroa) {
      EXPECT_EQ(worst_relative(r.gtenlao, truth.at("gtenlao").array(), 1e-10), 0.0);
      EXPECT_EQ(worst_relative(r.gtenao, truth.at("gtenao").array(), 1e-10), 0.0);
      EXPECT_EQ(worst_relative(r.aten, truth.at("aten").array(), 1e-10), 0.0);
    }
    std::vector<std::string> names;
    for (const std::string& n : truth.at("nvmach").t) names.emplace_back(n.substr(0, n.find_last_not_of(' ') + 1));
    EXPECT_EQ(r.nvmach, names);
  }
}

// A file read and written again (qvk's form, or qvkdc's with its own title,
// directories and date) is the file the generator wrote.
TEST_F(RestartRead, FileReadAndWrittenAgainIsUnchanged) {
  QVK_REQUIRE_NUMPY();
  const std::vector<read_case> cases = {
      {"water", {"--molecule", "water", "--state", "fresh", "--running", "5"}, false, false, false},
      {"ch4_raman", {"--molecule", "methane", "--numderiv", "2", "--ramanew", "2", "--dynfreq", "0.0773", "0.0856"},
       true, false, true},
      {"h2o2_vroa_tm",
       {"--molecule", "h2o2", "--numderiv", "3", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1"},
       false, true, true},
      {"nh3_vroa_dalton_static", {"--molecule", "ammonia", "--vroaew", "1", "--progno", "2"}, false, true, false},
      {"h2o_modes", {"--molecule", "water", "--modes", "2,3", "--ramanew", "1"}, true, false, false},
      {"c6h6_maxsym", {"--molecule", "benzene", "--unique-atoms", "1,7", "--fill", "garbage"}, false, false, false},
      {"dc_nh3_vroa_dalton",
       {"--family", "qvkdc", "--molecule", "ammonia", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno",
        "2", "--calcno", "9", "--title", "dc run"},
       false, true, true},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.sub);
    const std::string d = gen(c.sub, c.args);
    const auto truth = read_truth(d + "/qvkfix_truth.txt");
    const std::string generated = slurp(d + "/restart");
    restart_read r;
    if (c.dynfreq) r.ctrl.dynfreq = truth.at("omegas").v;
    {
      CaptureCout quiet;
      // A running file gives no result arrays: read the values with the flags of a finished one.
      r.read(d + "/restart", c.raman, c.vroa);
    }
    control_rec w = r.ctrl;
    w.progno = truth.at("progno").value();
    w.calcno = truth.at("calcno").value();
    w.restartfile = d + "/again";
    if (r.status == restart_running) r.dipols.clear(), r.gradients.clear();
    if (c.sub == std::string("dc_nh3_vroa_dalton")) {
      restart_dc_form form;
      form.title = "dc run";
      form.mydir = d;
      form.tmpdir = "/scratch/qvkdc";
      form.omega = truth.at("omegas").v;
      form.date = "Mon Jan  1 12:00:00 2024";
      write_restart_dc(r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten, r.istepfl, r.nvmach, w, form);
    } else {
      write_restart(r.gradients, r.dipols, r.pols, r.gtenlao, r.gtenao, r.aten, r.istepfl, r.nvmach, w);
    }
    EXPECT_EQ(slurp(d + "/again"), generated);
  }
}

// The state table, each from a small generated file.
TEST_F(RestartRead, StatusOfFreshRunningDoneTruncatedAndMissingFiles) {
  QVK_REQUIRE_NUMPY();
  struct status_case {
    const char* sub;
    std::vector<std::string> args;
    bool raman, vroa;
    int status;
    const char* message;  // on standard output; empty: none
  };
  const std::vector<status_case> cases = {
      {"fresh", {"--state", "fresh"}, false, false, restart_fresh, ""},
      {"handed_out", {"--state", "fresh", "--running", "4"}, false, false, restart_running, ""},
      {"done", {}, false, false, restart_done, ""},
      {"stored_and_open", {"--open", "3"}, false, false, restart_running, ""},
      {"cut_dipoles", {"--truncate", "dipoles"}, false, false, restart_corrupt,
       "Error while reading dipole moments from restart"},
      {"cut_gradients", {"--truncate", "gradients"}, false, false, restart_corrupt,
       "Error while reading gradients from restart"},
      {"cut_last_line", {"--truncate-lines", "1"}, false, false, restart_corrupt,
       "Error while reading gradients from restart"},
      {"cut_pols", {"--ramanew", "1", "--truncate", "pols"}, true, false, restart_corrupt,
       "Error while reading polarizabilities from restart"},
      {"cut_gtenlao", {"--vroaew", "1", "--progno", "2", "--truncate", "gtenlao"}, false, true, restart_corrupt,
       "Error while reading G/LAO tensors from restart"},
      {"cut_gtenao", {"--vroaew", "1", "--progno", "2", "--truncate", "gtenao"}, false, true, restart_corrupt,
       "Error while reading G/AO tensors from restart"},
      {"cut_aten", {"--vroaew", "1", "--progno", "2", "--truncate", "aten"}, false, true, restart_corrupt,
       "Error while reading A tensors from restart"},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.sub);
    const std::string d = gen(c.sub, c.args);
    restart_read r;
    CaptureCout out;
    r.read(d + "/restart", c.raman, c.vroa);
    EXPECT_EQ(r.status, c.status);
    if (*c.message) {
      EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
    } else {
      EXPECT_EQ(out.text(), "");
    }
    if (c.status == restart_running && std::string(c.sub) == "handed_out") {
      EXPECT_TRUE(r.dipols.empty() && r.gradients.empty()) << "no data block is read while a step is out";
    }
  }

  restart_read r;
  std::ostringstream report;
  r.read(dir_.string() + "/no_such_restart", false, false, &report);
  EXPECT_EQ(r.status, restart_missing);
  EXPECT_EQ(report.str(), "");
  EXPECT_TRUE(r.istepfl.empty() && r.dipols.empty());
  EXPECT_FALSE(fs::exists(dir_ / "no_such_restart")) << "reading never creates the file";
}

TEST_F(RestartRead, FrequencyCountAndIntensitySwitchesAgainstTheHeader) {
  QVK_REQUIRE_NUMPY();
  // Raman file with three frequencies read by a run that expects two.
  {
    const std::string d =
        gen("raman3", {"--ramanew", "3", "--dynfreq", "0.05", "0.06", "0.07"});
    restart_read r;
    r.ctrl.dynfreq = {0.05, 0.06};
    CaptureCout out;
    r.read(d + "/restart", true, false);
    EXPECT_EQ(r.status, restart_corrupt);
    EXPECT_NE(out.text().find("No. of dyn. frequencies in restart differs"), std::string::npos);
    EXPECT_NE(out.text().find("from that in qvk_control !"), std::string::npos);
    EXPECT_TRUE(r.pols.empty());
  }
  // Raman file read by a run without intensities: a warning, dipoles and
  // gradients only, the state from the flags.
  {
    const std::string d = gen("raman2", {"--ramanew", "2", "--dynfreq", "0.05", "0.06"});
    restart_read r;
    std::ostringstream unit;
    r.read(d + "/restart", false, false, &unit);
    EXPECT_EQ(r.status, restart_done);
    EXPECT_NE(unit.str().find("WARNING!"), std::string::npos);
    EXPECT_NE(unit.str().find("inputpol.ne.0"), std::string::npos);
    EXPECT_NE(unit.str().find("in file restart, but Raman or VROA are switched off!"), std::string::npos);
    EXPECT_NE(unit.str().find("   Polarizabilities are available."), std::string::npos);
    EXPECT_TRUE(r.pols.empty());
    EXPECT_FALSE(r.gradients.empty());
  }
  // A run with Raman reading a file without polarizabilities.
  {
    const std::string d = gen("plain", {});
    restart_read r;
    r.ctrl.dynfreq = {0.05};
    std::ostringstream unit;
    CaptureCout out;
    r.read(d + "/restart", true, false, &unit);
    EXPECT_NE(unit.str().find("inputpol=0 in file restart, but Raman or VROA are switched on!"), std::string::npos);
    EXPECT_NE(out.text().find("No. of dyn. frequencies in restart differs"), std::string::npos);
    EXPECT_EQ(r.status, restart_corrupt);
  }
  // An optical-activity run reading a Raman file: the header's count is
  // inputpol - 1000 for optical activity, so even a Raman file with as many
  // frequencies as the run expects is refused before any tensor storage is
  // given and before any block is read.
  {
    const std::string d = gen("raman1", {"--ramanew", "1", "--dynfreq", "0.05"});
    restart_read r;
    r.ctrl.dynfreq = {0.05};
    CaptureCout out;
    r.read(d + "/restart", false, true);
    EXPECT_EQ(r.status, restart_corrupt);
    EXPECT_NE(out.text().find("No. of dyn. frequencies in restart differs"), std::string::npos);
    EXPECT_EQ(out.text().find("Error while reading"), std::string::npos);
    EXPECT_TRUE(r.pols.empty());
    EXPECT_TRUE(r.gtenlao.empty());
    EXPECT_TRUE(r.aten.empty());
  }
}

TEST_F(RestartRead, ReportOfAFinishedAndOfARunningFile) {
  QVK_REQUIRE_NUMPY();
  const std::string d = gen("w", {"--molecule", "water"});
  {
    restart_read r;
    std::ostringstream unit;
    r.read(d + "/restart", false, false, &unit);
    EXPECT_EQ(unit.str(),
              "\n"
              " Restart file information\n"
              " ------------------------\n"
              "   restart file name         : " + d + "/restart\n"
              "   title                     : qvk calculation\n"
              "   program for single points : TURBOMOLE \n"
              "   type of calculation       : DSCF      \n"
              "   file format version       :  4.00\n"
              "   Number of atoms           :     3\n"
              "   Number of steps           :     2\n"
              "   distortion [bohr]         :  0.010\n"
              "\n"
              "\n"
              "  100.00 % of all calculations have been done yet\n"
              "  (or are redundant because of the molecular symmetry).\n");
  }
  // One of 18 steps handed out: 17 done, no data read.
  const std::string d2 = gen("w2", {"--molecule", "water", "--running", "4", "--modes", "all", "--numderiv", "2"});
  restart_read r;
  std::ostringstream unit;
  r.read(d2 + "/restart", false, false, &unit);
  EXPECT_EQ(r.status, restart_running);
  EXPECT_NE(unit.str().find("   normal modes read in      :     3\n"), std::string::npos);
  EXPECT_NE(unit.str().find("\n   91.67 % of all calculations have been done yet\n"), std::string::npos)
      << unit.str();
}

// A value field that is not its layout (leading blanks and one number, the
// D exponent) is a read error naming the file and the line, for qvk's and
// qvkdefine's reader and for the master's, never another number: a digit
// inserted into a value shifts the fields behind it (Fortran's blank
// handling would read 0.0123 as 0.123 there), a stray blank, overflow
// asterisks, a character lost, a character behind the last value of a
// block, a value whose decimal point is lost (damaged into a digit, or
// never written).
TEST_F(RestartRead, AValueOutsideItsLayoutIsAReadErrorNamingFileAndLine) {
  QVK_REQUIRE_NUMPY();
  const std::string d = gen("water", {"--molecule", "water"});
  const std::string file = d + "/restart";
  const std::vector<std::string> lines = rsttest::lines_of(slurp(file));
  // Lines 1-6 the header, 7-12 the flags; per atom a dipole block (a header
  // line and 5 value lines: 18 values), then per atom a gradient block (a
  // header line and 14 value lines).
  ASSERT_EQ(lines.size(), 75u);
  ASSERT_NE(lines[12].find("dipoles"), std::string::npos);
  ASSERT_NE(lines[30].find("gradients"), std::string::npos);
  struct stray_case {
    const char* name;
    std::size_t line;  // from 1
    std::function<void(std::string&)> edit;
    const char* block;  // the reader's message
    const char* fault;  // what is wrong, as the message says it
  };
  const char* dipoles = "Error while reading dipole moments from restart";
  const char* gradients = "Error while reading gradients from restart";
  const std::vector<stray_case> cases = {
      {"a digit inserted into the first value", 14, [](std::string& l) { l.insert(8, "3"); }, dipoles,
       "value 2 (columns 21-40): not one number in the layout of its field"},
      {"a blank inside the second field", 14, [](std::string& l) { l[30] = ' '; }, dipoles,
       "value 2 (columns 21-40): not one number in the layout of its field"},
      {"a character lost in the first value", 15, [](std::string& l) { l.erase(8, 1); }, dipoles, "value 5 "},
      {"overflow asterisks", 33, [](std::string& l) { l.replace(40, 20, std::string(20, '*')); }, gradients,
       "value 7 (columns 41-60): not one number in the layout of its field"},
      {"a character behind the last value of a block", 18, [](std::string& l) { l += "5"; }, dipoles,
       "columns 41-41, behind value 18: the line holds more than its fields"},
      // Implied decimals would read -0.024 with its point a 7 as -0.724, and 5D-03 as 5D-13.
      {"the point of the first value damaged into a digit", 14, [](std::string& l) { l[l.find('.')] = '7'; }, dipoles,
       "value 1 (columns 1-20): a number without its decimal point"},
      {"a gradient value written without its point", 33,
       [](std::string& l) { l.replace(20, 20, std::string(15, ' ') + "5D-03"); }, gradients,
       "value 6 (columns 21-40): a number without its decimal point"},
  };
  for (const stray_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> edited = lines;
    c.edit(edited[c.line - 1]);
    test::write_lines(file, edited);
    const std::string where = "file " + file + ", line " + std::to_string(c.line);

    restart_read r;
    CaptureCout out;
    r.read(file, false, false);
    EXPECT_EQ(r.status, restart_corrupt);
    for (const std::string& text : {std::string(c.block), where, std::string(c.fault)})
      EXPECT_NE(out.text().find(text), std::string::npos) << text << "\nin:\n" << out.text();

    restart_head head;
    dmatrix g, dp, p, gl, ga, a;
    std::vector<int> flags;
    std::vector<std::string> names;
    std::string fault;
    EXPECT_EQ(read_restart_all(file, 1, false, false, head, g, dp, p, gl, ga, a, flags, names, fault),
              restart_body_bad);
    EXPECT_NE(fault.find(c.block), std::string::npos) << fault;
    EXPECT_NE(fault.find("(" + where + ")"), std::string::npos) << fault;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

// Headers no file can have end the program (exit status 1).
TEST_F(RestartRead, ImpossibleHeadersEndTheProgram) {
  QVK_REQUIRE_NUMPY();
  const std::string d = gen("w", {"--molecule", "water"});
  auto lines = rsttest::lines_of(slurp(d + "/restart"));
  struct death_case {
    std::string line3;
    const char* message;
  };
  const std::vector<death_case> cases = {
      {"  400    1    1    0    9    3    0", "odd number of steps for numerical derivative !"},
      {"  400    1    1    0   10    2    0", "nvar is not a multiple of 3 !"},
      {"  400    1    1    0    9    x    0", "Error while reading basic restart-file information"},
      {"  400    1    1    0    9    2   12", "Error while reading basic restart-file information"},
      {"  400    1    1    0    0    2    0", "Error while reading basic restart-file information"},
      {"  400    1    1    0 9999    2    0", "Error while reading basic restart-file information"},
  };
  for (const death_case& c : cases) {
    SCOPED_TRACE(c.line3);
    lines[2] = c.line3;
    test::write_lines("bad", lines);
    EXPECT_EXIT(
        {
          ctltest::to_stderr();
          restart_read r;
          r.read("bad", false, false);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
  // A file that ends inside its header or its flag section.
  write("short", "title\n(4d20.10)\n");
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        restart_read r;
        r.read("short", false, false);
      },
      ::testing::ExitedWithCode(1), "Error while reading basic restart-file information");
  lines[2] = "  400    1    1    0    9    2    0";
  lines.resize(9);
  test::write_lines("cut_flags", lines);
  EXPECT_EXIT(
      {
        ctltest::to_stderr();
        restart_read r;
        r.read("cut_flags", false, false);
      },
      ::testing::ExitedWithCode(1), "Error while reading the step flags from restart");
}

}  // namespace
}  // namespace qvk
