// The master's run parameters (DCINPUT) and node list (USE_NODES): one table
// of variants, each read as the master reads them at start (rdparm, then
// rduse), with the listing on standard output, the values taken, the
// refusals that end the master, the task records made and the load limits
// that updvm applies.  Expected texts are written by hand from the layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dc/dc_test_util.h"
#include "dc/master/master_start.h"
#include "master_test_util.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qvk::dc;
using qvk::test::unit_capture;

std::string replace_dir(std::string text, const std::string& dir) {
  for (auto p = text.find("%D"); p != std::string::npos; p = text.find("%D", p + dir.size())) text.replace(p, 2, dir);
  return text;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The task records on one node: their number and their load limits.
std::vector<int> limits_of_tasks(const std::string& node) {
  std::vector<int> out;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (sadmch_gname(q) == sadmch_gname(q, node.size()) + std::string(40 - node.size(), ' ') &&
        sadmch_gname(q, node.size()) == node && state_of(q) != task_state::removed)
      out.push_back(sw(q, sadm::mxlo));
  return out;
}

int node_limit(const std::string& node) {
  const int q = sadmch_fname(ints.nodehead, node);
  return q == 0 ? -1 : sw(q, sadm::mxlo);
}

struct input_case {
  const char* name;
  std::string dcinput;                // "%D" stands for the test directory
  std::string use_nodes;              // empty: no file
  std::string fatal;                  // the text of the error exit; empty: the master goes on
  std::vector<std::string> shown;     // lines of standard output, in this order
  std::function<void()> check;        // values afterwards (cases that go on)
  bool nodes_found = true;            // what rduse reports
  int replaced = 0;                   // warning lines: records replaced by a later one of their key
};

class RunParameters : public qvk::test::TempDirTest {
 protected:
  void start() {
    qvk::test::fresh_process();
    qvk::test::fresh_pool();
    flags.logunit = 41;
    memvm_start(qvk::test::master_tid, no_parent);
    memvm_hosts({{"alpha07", "LINUX64"}, {"beta1", "LINUX64"}, {"beta10", "LINUX64"}});
    qvk::test::CaptureCout quiet;
    nodeini();
  }
  void TearDown() override {
    qvk::test::fresh_process();
    TempDirTest::TearDown();
  }
  unit_capture log_{41};
};

TEST_F(RunParameters, DcinputAndUseNodesVariants) {
  const std::string d = dir_.string();
  fs::create_directories(dir_ / "tmp");
  fs::create_directories(dir_ / "log");
  fs::create_directories(dir_ / "scratch");
  fs::create_directories(dir_ / "my dir");
  fs::create_directories(dir_ / "*MYDIR?");  // a directory of the default's name is never taken
  const std::string rule(41, '=');
  const std::vector<input_case> cases = {
      {"only MYDIR",
       "MYDIR %D\n",
       "node alpha07 1\n",
       "",
       {"", " " + rule, " == QVKDC INPUT PARAMETERS FROM DCINPUT ==", " " + rule, "", " MYDIR        %D",
        " TITLE        %D", " TMPDIR       %D/tmp", " LOGDIR       %D/log/", " DCPATH       " + self_path(),
        " CHOOSENOPT   ", " CRAP_OK      no", " PREFIX       TMP%", " FSYS         0", " CHANNELS     4", "",
        " " + rule},
       [&] {
         EXPECT_EQ(chars.mydir, d);
         EXPECT_EQ(chars.runtitle, d);
         EXPECT_EQ(chars.tmpdir, d + "/tmp");
         EXPECT_EQ(chars.logdir, d + "/log/TMP%");
         EXPECT_EQ(chars.arpath, "");
         EXPECT_EQ(chars.progdir, "");
         EXPECT_EQ(chars.dcpath, self_path());
         EXPECT_EQ(chars.restartfile, d + "/restart");
         EXPECT_EQ(chars.statfile, d + "/TMPdcstat");
         EXPECT_EQ(ints.iupdate, 3);
         EXPECT_EQ(ints.ifsys, 0);
         EXPECT_EQ(ints.icrapok, 0);
         EXPECT_EQ(strctok.nfree, 4);
       }},
      // The tokens used are shown: CHANNELS 0 (as its absence) keeps the four of the start-up.
      {"CHANNELS 0", "MYDIR %D\nCHANNELS 0\n", "node alpha07 1\n", "", {" FSYS         0", " CHANNELS     4"},
       [&] { EXPECT_EQ(strctok.nfree, 4); }},
      {"MYDIR missing",
       "TMPDIR %D/tmp\n",
       "",
       "error encountered in input",
       {" " + std::string(50, '*'), " ERROR !", " MYDIR=*MYDIR?", " does not exist !", " " + std::string(50, '*'),
        " CANNOT COMPUTE", " AVAILABLE DATA INSUFFICIENT", " " + std::string(50, '*'), " MYDIR        *MYDIR?",
        " TMPDIR       %D/tmp", " LOGDIR=*MYDIR?/log", " PREFIX       TMP%", "   errex| program aborted due to error(s).",
        "        | error encountered in input"},
       nullptr},
      {"per-node keys",
       "MYDIR %D\nTMPDIR(hostb) %D/scratch\nLOGDIR(hostb) %D/scratch\nDCPATH(hostb) /opt/qvk/bin/qvkdc\n"
       "DCPATH /usr/local/bin/qvkdc\nLOGDIR(hostc) %D/scratch/\n",
       "node alpha07 1\n",
       "",
       {" DCPATH       /usr/local/bin/qvkdc"},
       [&] {
         EXPECT_EQ(readv("TMPDIR(hostb)", chars.tmpdir), d + "/scratch");
         EXPECT_EQ(readv("TMPDIR(hosta)", chars.tmpdir), d + "/tmp");
         EXPECT_EQ(readv("LOGDIR(hostb)", chars.logdir), d + "/scratch");
         // The slaves' log prefix: a node's own LOGDIR is a directory as LOGDIR is.
         EXPECT_EQ(node_logdir("hostb"), d + "/scratch/TMP%");
         EXPECT_EQ(node_logdir("hostc"), d + "/scratch/TMP%");
         EXPECT_EQ(node_logdir("hosta"), d + "/log/TMP%");
         EXPECT_EQ(readv("DCPATH(hostb)", chars.dcpath), "/opt/qvk/bin/qvkdc");
         EXPECT_EQ(readv("DCPATH(hosta)", chars.dcpath), "/usr/local/bin/qvkdc");
       }},
      {"a per-node path with a blank", "MYDIR %D\nTMPDIR(hostb) %D/my dir\n", "",
       "DCINPUT: refused value of TMPDIR(hostb)",
       {" DCINPUT: TMPDIR(hostb) %D/my dir", " the value of TMPDIR(hostb) is refused: it holds a blank"}, nullptr},
      {"a path with a blank", "MYDIR %D/my dir\n", "", "DCINPUT: refused value of MYDIR",
       {" the value of MYDIR is refused: it holds a blank"}, nullptr},
      {"a shell metacharacter", "MYDIR %D\nARPATH /archive;rm\n", "", "DCINPUT: refused value of ARPATH",
       {" the value of ARPATH is refused: it holds the shell metacharacter ;"}, nullptr},
      {"a relative path", "MYDIR run1\n", "", "DCINPUT: refused value of MYDIR",
       {" the value of MYDIR is refused: it is not an absolute path"}, nullptr},
      {"a path longer than 255 characters", "MYDIR /" + std::string(300, 'x') + "\n", "",
       "DCINPUT: refused value of MYDIR", {" the value of MYDIR is refused: it is longer than 255 characters"},
       nullptr},
      {"values of every other key",
       "MYDIR %D\nTITLE 'vibrations of water'\nCHANNELS 2\nCHANNELS 6\nCRAP_OK NO\nPROGDIR /opt/tm/\n"
       "LOGDIR %D/log/\nPREFIX run7_\nUPDATE 1\nFSYS 2\nARPATH\nARPATH node1:/archive\nCHOOSENOPT -n 4 -load 1.5\n",
       "node alpha07 1\n",
       "",
       {" TITLE        TITLE 'vibrations of water'", " LOGDIR       %D/log/", " ARPATH       node1:/archive",
        " PROGDIR      /opt/tm/", " CHOOSENOPT   -n 4 -load 1.5", " CRAP_OK      NO", " UPDATE       1",
        " virtual machine update option(s) [UPDATE] :", " remove        processes on vbsy nodes",
        " do not add    processes on idle nodes", " PREFIX       run7_", " FSYS         2", " CHANNELS     6"},
       [&] {
         EXPECT_EQ(chars.runtitle, "TITLE 'vibrations of water'");
         EXPECT_EQ(chars.progdir, "/opt/tm//");
         EXPECT_EQ(chars.logdir, d + "/log/run7_");
         EXPECT_EQ(chars.arpath, "node1:/archive");
         EXPECT_EQ(chars.choosenopt, "-n 4 -load 1.5");
         EXPECT_EQ(ints.icrapok, 1);
         EXPECT_EQ(ints.iupdate, 1);
         EXPECT_EQ(ints.ifsys, 2);
         EXPECT_EQ(strctok.nfree, 6);
       },
       true, 2},
      // The line that counts is judged; the lines it replaces are named, once each.
      {"a DCPATH that a later absolute one replaces",
       "MYDIR %D\nDCPATH qvkdc\nTMPDIR %D/tmp\nDCPATH /usr/local/bin/qvkdc\n",
       "node alpha07 1\n",
       "",
       {" WARNING: DCINPUT line 2 is replaced by line 4 (the last line of DCPATH counts): DCPATH qvkdc"
        " (a value qvkdc would refuse: it is not an absolute path)",
        " MYDIR        %D", " DCPATH       /usr/local/bin/qvkdc"},
       [&] { EXPECT_EQ(chars.dcpath, "/usr/local/bin/qvkdc"); },
       true, 1},
      {"three records of one key", "MYDIR %D\nTMPDIR(hostb) /my dir\nTMPDIR(hostb) scratch\nTMPDIR(hostb) %D/scratch\n",
       "node alpha07 1\n", "",
       {" WARNING: DCINPUT line 2 is replaced by line 4 (the last line of TMPDIR(hostb) counts): TMPDIR(hostb) /my dir"
        " (a value qvkdc would refuse: it holds a blank)",
        " WARNING: DCINPUT line 3 is replaced by line 4 (the last line of TMPDIR(hostb) counts): TMPDIR(hostb) scratch"
        " (a value qvkdc would refuse: it is not an absolute path)"},
       [&] { EXPECT_EQ(readv("TMPDIR(hostb)", chars.tmpdir), d + "/scratch"); },
       true, 2},
      {"a refused value on the line that counts", "MYDIR %D\nDCPATH /usr/local/bin/qvkdc\nDCPATH qvkdc\n", "",
       "DCINPUT: refused value of DCPATH",
       {" WARNING: DCINPUT line 2 is replaced by line 3 (the last line of DCPATH counts): DCPATH /usr/local/bin/qvkdc",
        " the value of DCPATH is refused: it is not an absolute path"},
       nullptr, true, 1},
      {"load factors and exact node names",
       "MYDIR %D\n",
       "# chosen 4\nnode alpha07 2 3\nnode beta1 1\nnodes beta10 5\nnode beta10\n",
       "",
       {},
       [&] {
         EXPECT_EQ(limits_of_tasks("alpha07"), (std::vector<int>{450, 450}));
         EXPECT_EQ(limits_of_tasks("beta1"), (std::vector<int>{150}));  // beta10 is no beta1
         EXPECT_EQ(limits_of_tasks("beta10"), (std::vector<int>{}));    // no count, no record
         EXPECT_EQ(node_limit("alpha07"), 450);
         EXPECT_EQ(node_limit("beta1"), 150);
         EXPECT_NE(log_.text().find("        | creating            2  more process(es) on alpha07\n"),
                   std::string::npos);
         // Read again: nothing new; a dead task does not count and its record is taken again.
         int first = ints.taskhead;
         sw(first, sadm::nodf) = static_cast<int>(task_state::dead);
         const int jobno = sw(first, sadm::jobno);
         EXPECT_TRUE(rduse());
         EXPECT_EQ(limits_of_tasks("alpha07").size(), 2u);
         EXPECT_EQ(state_of(first), task_state::wait);
         EXPECT_EQ(sw(first, sadm::jobno), jobno);
         EXPECT_EQ(limits_of_tasks("beta1").size(), 1u);
       }},
      {"UPDATE 1 with loads above and below the limit",
       "MYDIR %D\nUPDATE 1\n",
       "node alpha07 2\n",
       "",
       {},
       [&] {
         const int a = ints.taskhead, b = sw(a, sadm::next);
         sw(a, sadm::nodf) = sw(b, sadm::nodf) = static_cast<int>(task_state::rdy);
         sw(a, sadm::load) = 160;
         sw(b, sadm::load) = 150;
         updvm(ints.iupdate);
         EXPECT_EQ(command_of(a), pending::vbsy);
         EXPECT_EQ(command_of(b), pending::none);  // at the limit nothing changes
         EXPECT_NE(log_.text().find("        |          160         150 alpha07"), std::string::npos) << log_.text();
         set_command(b, pending::vbsy);
         sw(b, sadm::load) = 150;
         updvm(ints.iupdate);
         EXPECT_EQ(command_of(b), pending::vbsy);
         sw(a, sadm::load) = 120;
         updvm(ints.iupdate);
         EXPECT_EQ(command_of(a), pending::none);
         // A busy task is no idle one: only rdy tasks are held back.
         sw(a, sadm::nodf) = static_cast<int>(task_state::run);
         sw(a, sadm::load) = 400;
         updvm(ints.iupdate);
         EXPECT_EQ(command_of(a), pending::none);
         // UPDATE 0 does nothing; a new node list clears 903 on the node.
         sw(a, sadm::nodf) = static_cast<int>(task_state::rdy);
         updvm(0);
         EXPECT_EQ(command_of(a), pending::none);
         EXPECT_TRUE(rduse());
         EXPECT_EQ(command_of(b), pending::none);
       }},
      {"USE_NODES missing", "MYDIR %D\n", "", "", {" ########", " ######## file USE_NODES not present", " ########"},
       nullptr, false},
      {"USE_NODES without a node line", "MYDIR %D\n", "# chosen 0\nnodes alpha07 2\n", "", {}, nullptr, false},
  };

  for (const input_case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    log_.clear();
    write("DCINPUT", replace_dir(c.dcinput, d));
    fs::remove("USE_NODES");
    if (!c.use_nodes.empty()) write("USE_NODES", c.use_nodes);
    std::string out;
    if (!c.fatal.empty()) {
      out = qvk::test::fatal_stdout([] {
        rdparm();
        rduse();
      });
      EXPECT_NE(out.find("        | " + c.fatal + "\n"), std::string::npos) << out;
    } else {
      qvk::test::CaptureCout cap;
      rdparm();
      EXPECT_EQ(rduse(), c.nodes_found);
      out = cap.text();
    }
    EXPECT_EQ(count_of(out, " WARNING: DCINPUT line "), c.replaced) << out;
    std::size_t at = 0;
    for (const std::string& line : c.shown) {
      const std::string want = replace_dir(line, d) + "\n";
      const auto p = out.find(want, at);
      EXPECT_NE(p, std::string::npos) << "missing: " << want << "in:\n" << out;
      if (p != std::string::npos) at = p + want.size();
    }
    if (c.check) c.check();
  }
}

// The store: the last record of a key wins, a key without value is absent,
// keys compare case-sensitively and whole, 100 records are the limit, and
// the operator's records replace or add (a refused path is not stored).
TEST_F(RunParameters, RecordStore) {
  start();
  std::string text;
  for (int k = 1; k <= 96; ++k) text += k % 10 == 0 ? "\n" : "# line " + std::to_string(k) + "\n";
  text += "TMPDIR /scratch/long/path\nTMPDIR(node7) /old\nTMPDIR /tmp\ntmpdir /x\n";
  write("DCINPUT", text);
  readin();
  EXPECT_EQ(ints.ninprec, 100);
  EXPECT_EQ(readv("TMPDIR", "dflt"), "/tmp");
  EXPECT_EQ(readv("MYDIRS", "dflt"), "dflt");
  EXPECT_EQ(readv("TMPDI", "dflt"), "dflt");
  EXPECT_EQ(readv("TMPDIR", "dflt", 4), "/tmp");
  EXPECT_EQ(readv("TMPDIR", "dflt", 3), "/tm");
  EXPECT_NE(qvk::test::fatal_stdout([] { readv("MISSING", "#"); }).find(" MISSING not found in input\n"),
            std::string::npos);
  {
    qvk::test::CaptureCout cap;
    EXPECT_TRUE(cmd_addinp("TMPDIR(node7) /scratch"));
    EXPECT_EQ(readv("TMPDIR(node7)", "dflt"), "/scratch");
    EXPECT_NE(cap.text().find(" cmd_addinp: replacing input record\n old: TMPDIR(node7) /old\n"
                              " new: TMPDIR(node7) /scratch\n"),
              std::string::npos)
        << cap.text();
    EXPECT_FALSE(cmd_addinp("TMPDIR(node7) /scr atch"));
    EXPECT_EQ(readv("TMPDIR(node7)", "dflt"), "/scratch");
    EXPECT_TRUE(cmd_addinp("TMPDIR /var/tmp"));
    EXPECT_NE(cap.text().find(" old: TMPDIR /tmp\n new: TMPDIR /var/tmp\n"), std::string::npos) << cap.text();
  }
  EXPECT_EQ(ints.ninprec, 100);  // replaced the TMPDIR record that counted, none added
  EXPECT_EQ(readv("TMPDIR", "dflt"), "/var/tmp");  // the operator's value takes effect
  EXPECT_NE(qvk::test::fatal_stdout([] { cmd_addinp("DCPATH(node8) /opt/qvkdc"); }).find("too many input records"),
            std::string::npos);
  write("DCINPUT", text + "ONE MORE\n");
  EXPECT_NE(qvk::test::fatal_stdout([] { readin(); }).find(" * number of input records exceeds maximum of          100\n"),
            std::string::npos);
  // A line longer than 255 columns is kept whole.
  write("DCINPUT", "TITLE " + std::string(300, 't') + "\n");
  readin();
  EXPECT_EQ(chars.infi[0].size(), 306u);
}

}  // namespace
