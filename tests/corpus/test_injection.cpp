// Outside text that reaches a file name, a path or a program's words:
// ";", "$( )", back quotes, "&&", blanks and quotes in every DCINPUT path
// value, in USE_NODES node names, in the node-selection options qvkdefine
// hands to choose_nodes, in the restart file named by qvk_control's
// $restart and in Turbomole's "$coord file=" (one word: the text behind a
// blank is a word of its own, refused by name).  Each is refused with a clear
// message or taken as one literal word, and the command it carries never
// runs: the marker file it would make never appears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/test_qvk_util.h"
#include "corpus/corpus_util.h"
#include "dc/pvm_daemon.h"
#include "define/qvk_prepdc.h"
#include "define/define_test_util.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::corpustest::placed;
using qvk::test::slurp;
using qvk::test::write;

const fs::path corpus = fs::path(QVK_TEST_DATA) / "corpus";

// Where the outside text goes.
enum class route { dcinput, use_nodes, restart_name, coord_file, choose_options };

struct injection_case {
  const char* name;
  route where;
  const char* key;      // DCINPUT key (dcinput)
  const char* payload;  // %M: the marker file, %D: the run's directory
  const char* expect;   // text of the refusal, or "" when the text is taken literally
};

void PrintTo(const injection_case& c, std::ostream* os) { *os << c.name; }

const char* semicolon = "%D/x;touch %M";
const char* subst = "%D/$(touch %M)";
const char* backquote = "%D/`touch %M`";
const char* quotes = "%D/a' 'b\"c&&touch %M";

const injection_case cases[] = {
    {"MydirSemicolon", route::dcinput, "MYDIR", semicolon, "the value of MYDIR is refused: it holds the shell metacharacter ;"},
    {"MydirSubstitution", route::dcinput, "MYDIR", subst, "the value of MYDIR is refused"},
    {"TmpdirBackquote", route::dcinput, "TMPDIR", backquote, "the value of TMPDIR is refused"},
    {"TmpdirQuotes", route::dcinput, "TMPDIR", quotes, "the value of TMPDIR is refused"},
    {"LogdirSemicolon", route::dcinput, "LOGDIR", semicolon, "the value of LOGDIR is refused"},
    {"LogdirSubstitution", route::dcinput, "LOGDIR", subst, "the value of LOGDIR is refused"},
    {"ProgdirSubstitution", route::dcinput, "PROGDIR", subst, "the value of PROGDIR is refused"},
    {"ProgdirQuotes", route::dcinput, "PROGDIR", quotes, "the value of PROGDIR is refused"},
    {"DcpathSemicolon", route::dcinput, "DCPATH", semicolon, "the value of DCPATH is refused"},
    {"DcpathBlank", route::dcinput, "DCPATH", "%D/qvkdc -x touch %M", "the value of DCPATH is refused: it holds a blank"},
    {"ArpathSubstitution", route::dcinput, "ARPATH", "node1:/a$(touch %M)", "the value of ARPATH is refused"},
    {"ArpathOption", route::dcinput, "ARPATH", "-oProxyCommand=touch:/%M", "the value of ARPATH is refused"},
    {"NodeTmpdirSemicolon", route::dcinput, "TMPDIR(%H)", semicolon, "is refused"},
    {"NodeDcpathBackquote", route::dcinput, "DCPATH(%H)", backquote, "is refused"},
    {"PrefixSemicolon", route::dcinput, "PREFIX", "run;touch %M", "the value of PREFIX is refused"},
    {"PrefixSlash", route::dcinput, "PREFIX", "../../x", "the value of PREFIX is refused"},
    {"NodeSemicolon", route::use_nodes, nullptr, "x;touch%M", "line refused"},
    {"NodeSubstitution", route::use_nodes, nullptr, "$(touch%M)", "line refused"},
    {"NodeBackquote", route::use_nodes, nullptr, "`touch%M`", "line refused"},
    {"NodeQuote", route::use_nodes, nullptr, "a'b\"c", "line refused"},
    {"NodeOption", route::use_nodes, nullptr, "-oProxyCommand=touch%M", "line refused"},
    {"RestartSemicolon", route::restart_name, nullptr, "x;touch %M", ""},
    {"RestartSubstitution", route::restart_name, nullptr, "$(touch %M)", ""},
    {"RestartBackquote", route::restart_name, nullptr, "`touch %M`", ""},
    {"RestartQuotes", route::restart_name, nullptr, "a' \"b&&touch %M", ""},
    {"CoordFileSemicolon", route::coord_file, nullptr, "x;touch %M", ""},
    {"CoordFileSubstitution", route::coord_file, nullptr, "$(touch %M)", ""},
    {"CoordFileBackquote", route::coord_file, nullptr, "`touch %M`", ""},
    {"ChooseOptions", route::choose_options, nullptr, "-np 2 'q x' \"y\" ;touch %M $(touch %M) `touch %M` &&touch %M", ""},
};

class Injection : public qvk::test::TempDirTest, public ::testing::WithParamInterface<injection_case> {};

TEST_P(Injection, IsALiteralWordOrARefusal) {
  const injection_case& c = GetParam();
  const fs::path run = dir_ / "run", marker = dir_ / "MARKER";
  fs::create_directories(run);
  const std::string payload = placed(c.payload, run, marker);
  const std::string base = c.where == route::dcinput || c.where == route::use_nodes ? "dc" : "tm";
  for (const auto& e : fs::directory_iterator(corpus / "base" / base))
    write(run / e.path().filename(), placed(slurp(e.path()), run, marker));
  fs::create_directories(run / "scratch");
  fs::create_directories(run / "log");

  std::string text;
  int status = -1;
  switch (c.where) {
    case route::dcinput:
    case route::use_nodes: {
      if (c.where == route::dcinput) {
        write(run / "DCINPUT", slurp(run / "DCINPUT") + placed(c.key, run, marker) + " " + payload + "\n");
      } else {
        write(run / "USE_NODES", "node " + payload + " 1\n");
      }
      qvk::test::pvm_daemon daemon;
      ASSERT_TRUE(daemon.prepare());
      status = qvk::test::run_in(std::string(QVK_BINARY_DIR) + "/qvkdc", run.string(), (run / ".out").string(), 60);
      daemon.stop();
      EXPECT_TRUE(daemon.leftovers().empty());
      text = slurp(run / ".out");
      break;
    }
    case route::restart_name:
    case route::coord_file: {
      if (c.where == route::restart_name) {
        qvk::runtest::set_key(run / "qvk_control", "$restart", "$restart =" + payload);
      } else {
        qvk::runtest::set_key(run / "control", "$coord", "$coord    file=" + payload);
      }
      const auto r = qvk::runtest::run_qvk(run);
      status = r.status;
      text = r.out + r.err + r.report;
      // The whole text is the restart file's name: the stop names it
      // literally.  "file=" names one word: the word behind the blank is
      // refused by name, as every word of a "$coord" line QVK does not follow.
      const std::string named = c.where == route::restart_name
                                    ? "(file " + payload + ")"
                                    : "does not follow \"" + payload.substr(payload.find(' ') + 1) + "\"";
      EXPECT_NE(text.find(named), std::string::npos) << "looked for: " << named << "\nin:\n" << text;
      break;
    }
    case route::choose_options: {
      const std::string old = getenv("PATH") ? getenv("PATH") : "";
      setenv("PATH", (qvk::deftest::standins() + ":" + old).c_str(), 1);
      setenv("QVK_STANDIN_CHOOSE_LOG", (run / "calls").c_str(), 1);
      {
        qvk::test::FeedCin in("\n");
        qvk::test::CaptureCout out;
        EXPECT_TRUE(qvk::prepdc(false, payload).empty()) << "every job file made";
        text = out.text();
      }
      unsetenv("QVK_STANDIN_CHOOSE_LOG");
      setenv("PATH", old.c_str(), 1);
      status = 1;  // no program ends here; the words are checked below
      // Every blank-separated word reached choose_nodes as one argument.
      std::string words;
      for (const std::string& w : qvk::test::lines_of(slurp(run / "calls"))) words += w + " ";
      EXPECT_NE(words.find("-np 2 'q x' \"y\" ;touch " + marker.string() + " $(touch " + marker.string() + ")"),
                std::string::npos)
          << words;
      break;
    }
  }
  if (c.where != route::choose_options) {
    EXPECT_EQ(status, 1) << text;
  }
  if (*c.expect) {
    EXPECT_NE(text.find(c.expect), std::string::npos) << "looked for: " << c.expect << "\nin:\n" << text;
  }
  EXPECT_FALSE(fs::exists(marker)) << "the injected command ran";
}

INSTANTIATE_TEST_SUITE_P(Table, Injection, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
