// Shared helpers of the program-file tests: each test runs in a fresh
// directory of its own (the readers use fixed names in the working
// directory), fixtures come from tests/data/qcfiles, and standard output can
// be captured or sent to standard error for death-test matching.
#pragma once

#include <gtest/gtest.h>

#include "support/streams.h"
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


}  // namespace qvk::test
