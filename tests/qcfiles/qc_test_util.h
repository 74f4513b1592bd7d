// Shared helpers of the program-file tests: each test runs in a fresh
// directory of its own (the readers use fixed names in the working
// directory), fixtures come from tests/data/qcfiles, and standard output can
// be captured or sent to standard error for death-test matching.
#pragma once

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace qvk::test {

namespace fs = std::filesystem;

class InTempDir : public qvk::test::TempDirTest {
 protected:
  // A hand-written fixture of tests/data/qcfiles, copied under the name the reader expects.
  static void fixture(const std::string& name, const std::string& as) {
    fs::copy_file(fs::path(QVK_TEST_DATA) / "qcfiles" / name, as, fs::copy_options::overwrite_existing);
  }
};

// Collects what the code under test writes to std::cout while it lives.
class CaptureCout {
 public:
  CaptureCout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CaptureCout() { std::cout.rdbuf(old_); }
  std::string text() const { return buf_.str(); }

 private:
  std::stringstream buf_;
  std::streambuf* old_;
};

// In a death test: the message box goes to standard output; send it to
// standard error, where EXPECT_EXIT matches.
inline void to_stderr() {
  std::cout.flush();
  dup2(2, 1);
}

}  // namespace qvk::test
