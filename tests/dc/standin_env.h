// What the tests that run the stand-ins share: environment variables set
// for one test and put back as they were (the stand-ins find their settings,
// their programs and qvkdc through them), and the reader of the stand-ins'
// log, one tab-separated line per event (event, program, step, ...).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qvk::test {

// Variables set through set() get their old values back (or are unset
// again) by restore(), at the latest when the guard ends.
class scoped_env {
 public:
  scoped_env() = default;
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;
  ~scoped_env() { restore(); }

  void set(const std::string& name, const std::string& value) {
    if (old_.count(name) == 0) {
      const char* v = getenv(name.c_str());
      old_[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
  void restore() {
    for (const auto& [name, value] : old_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    old_.clear();
  }

 private:
  std::map<std::string, std::optional<std::string>> old_;
};

// The fields of the tab-separated lines of the stand-ins' log; lines with
// fewer than an event's five fields are left out.
inline std::vector<std::vector<std::string>> standin_log(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : lines_of(slurp(file))) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string w; std::getline(in, w, '\t');) f.push_back(w);
    if (f.size() >= 5) rows.push_back(f);
  }
  return rows;
}

}  // namespace qvk::test
