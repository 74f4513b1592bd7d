// The corpus of malformed inputs (tests/data/corpus, written by
// tests/corpus/make_corpus.py, and the hand-made files of hand.txt): each
// file put in place of one input of a valid case and given to the program
// that reads it - qvk, qvkdefine (answers taking every default), the qvkdc
// master on a private PVM daemon, or one output reader of the slave through
// tests/corpus/tools/slave_reader.  Every run must end with exit status 1
// and a message that names the file, with no sanitizer report and no input
// file changed.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/test_qvk_util.h"
#include "corpus/corpus_util.h"
#include "dc/pvm_daemon.h"
#include "define/define_test_util.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::corpustest::placed;
using qvk::test::lines_of;
using qvk::test::slurp;
using qvk::test::write;

struct corpus_case {
  std::string name, runner, base, target, file, expect;
};

void PrintTo(const corpus_case& c, std::ostream* os) { *os << c.name; }

const fs::path corpus = fs::path(QVK_TEST_DATA) / "corpus";

std::vector<corpus_case> load() {
  std::vector<corpus_case> all;
  for (const char* manifest : {"cases.txt", "hand.txt"}) {
    for (const std::string& line : lines_of(slurp(corpus / manifest))) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f;
      std::size_t p = 0;
      for (int k = 0; k < 5; ++k) {
        const std::size_t bar = line.find('|', p);
        f.push_back(line.substr(p, bar - p));
        p = bar == std::string::npos ? line.size() : bar + 1;
      }
      f.push_back(line.substr(p));
      all.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
  }
  return all;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) m[e.path().filename().string()] = slurp(e.path());
  return m;
}

struct run_output {
  int status = -1;
  std::string text;  // standard output and error, and the report or log
};

run_output run_case(const corpus_case& c, const fs::path& dir) {
  run_output r;
  if (c.runner == "qvk") {
    const auto q = qvk::runtest::run_qvk(dir);
    r.status = q.status;
    r.text = q.out + q.err + q.report;
  } else if (c.runner == "define") {
    const auto d = qvk::deftest::run_define(dir, "defaults\n" + qvk::deftest::empty_answers());
    r.status = d.status;
    r.text = d.out + d.err;
  } else if (c.runner == "qvkdc") {
    qvk::test::pvm_daemon daemon;
    EXPECT_TRUE(daemon.prepare());
    r.status = qvk::test::run_in(std::string(QVK_BINARY_DIR) + "/qvkdc", dir.string(), (dir / ".stdout").string(), 60);
    daemon.stop();
    EXPECT_TRUE(daemon.leftovers().empty());
    r.text = slurp(dir / ".stdout") + slurp(dir / "fort.41");
    fs::remove(dir / ".stdout");
  } else {
    const std::string harness = std::string(QVK_BINARY_DIR) + "/tests/corpus_slave_reader";
    r.status = qvk::test::run_in({harness, c.target, fs::path(c.file).filename().string()}, dir.string(),
                                 (dir / ".stdout").string(), 60);
    r.text = slurp(dir / ".stdout");
    fs::remove(dir / ".stdout");
  }
  return r;
}

class Corpus : public qvk::test::TempDirTest, public ::testing::WithParamInterface<corpus_case> {};

TEST_P(Corpus, RefusedWithAMessageNamingTheFile) {
  const corpus_case& c = GetParam();
  const fs::path input = corpus / c.file;
  ASSERT_TRUE(fs::exists(input)) << input;
  const fs::path run = dir_ / "run";
  fs::create_directories(run);
  if (c.runner == "slave") {
    fs::copy_file(input, run / input.filename());
  } else {
    for (const auto& e : fs::directory_iterator(corpus / "base" / c.base))
      write(run / e.path().filename(), placed(slurp(e.path()), run));
    write(run / c.target, placed(slurp(input), run));
    if (c.runner == "qvkdc") {
      fs::create_directories(run / "scratch");
      fs::create_directories(run / "log");
    }
  }
  const auto before = contents(run);
  const run_output r = run_case(c, run);
  EXPECT_EQ(r.status, 1) << r.text;
  EXPECT_NE(r.text.find(c.expect), std::string::npos) << "looked for: " << c.expect << "\nin:\n" << r.text;
  EXPECT_EQ(r.text.find("Sanitizer"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("runtime error"), std::string::npos) << r.text;
  const auto after = contents(run);
  for (const auto& [name, text] : before) {
    ASSERT_TRUE(after.count(name)) << name << " was removed";
    EXPECT_TRUE(after.at(name) == text) << name << " was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(load()), [](const auto& info) {
  std::string n = info.param.runner + "_" + info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
