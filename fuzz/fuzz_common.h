// Plumbing shared by the fuzz targets of the readers: each target runs in a
// private working directory (made at the first input, removed at the end),
// writes the input under the file name the reader expects and calls the
// reader as the program does.  A reader's fatal stop throws qvk::fuzz_stop in
// the fuzz build (QVK_FUZZ_BUILD); survive() takes it as the end of that
// input, so only a crash, a hang or a sanitizer report ends a run.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/qvk_error.h"

namespace qvk::fuzz {

inline std::string& private_dir() {
  static std::string dir;
  return dir;
}

inline void leave_private_dir() {
  if (private_dir().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(private_dir(), ec);
}

// Enters the private directory (once per process).
inline void enter_private_dir() {
  if (!private_dir().empty()) return;
  char tmpl[] = "/tmp/qvkfuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) abort();
  private_dir() = tmpl;
  std::atexit(leave_private_dir);
}

// Writes `size` bytes to `name` in the working directory.
inline void put(const char* name, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

inline void put(const char* name, const std::string& text) {
  put(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Runs `f`; a fatal stop of the reader ends it quietly.
template <class F>
void survive(F&& f) {
  try {
    f();
  } catch (const qvk::fuzz_stop&) {
  }
}

// The leading parameter byte of an input (0 for an empty input) and the rest.
struct split_input {
  std::uint8_t head = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

inline split_input take_head(const std::uint8_t* data, std::size_t size) {
  split_input s;
  s.data = data;
  s.size = size;
  if (size > 0) {
    s.head = data[0];
    s.data = data + 1;
    s.size = size - 1;
  }
  return s;
}

}  // namespace qvk::fuzz
