// Shared pieces of the control-file tests: each test runs in a fresh
// directory of its own (the readers use names relative to the working
// directory), fixtures come from tests/data/control, and standard output can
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

namespace qvk::ctltest {

namespace fs = std::filesystem;

class ControlDir : public qvk::test::TempDirTest {
 protected:
  static std::string data_file(const std::string& name) {
    return slurp((fs::path(QVK_TEST_DATA) / "control" / name).string());
  }
};

using qvk::test::CaptureCout;
using qvk::test::to_stderr;

}  // namespace qvk::ctltest
