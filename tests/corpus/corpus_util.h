// What the corpus and injection tests share: the marks of a case's files
// filled in for the run at hand.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace qvk::corpustest {

inline std::string host_name() {
  char h[256] = {0};
  gethostname(h, sizeof h - 1);
  return h;
}

// `text` with %D the run's directory, %H this host and, when `marker` is
// given, %M the marker file.
inline std::string placed(std::string text, const std::filesystem::path& dir,
                          const std::filesystem::path& marker = {}) {
  auto fill = [&text](const std::string& mark, const std::string& value) {
    for (auto p = text.find(mark); p != std::string::npos; p = text.find(mark, p + value.size()))
      text.replace(p, mark.size(), value);
  };
  fill("%D", dir.string());
  fill("%H", host_name());
  if (!marker.empty()) fill("%M", marker.string());
  return text;
}

}  // namespace qvk::corpustest
