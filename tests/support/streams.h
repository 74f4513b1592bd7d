// Standard streams in tests: capture what the code under test writes to
// std::cout, feed std::cin from a text, swap any stream's buffer, and send
// standard output to standard error in a death test (message boxes go to
// standard output; EXPECT_EXIT matches standard error).
#pragma once

#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

namespace qvk::test {

// Swaps a standard stream's buffer while alive; the stream's state is
// cleared when the old buffer comes back.
class stream_swap {
 public:
  stream_swap(std::ios& s, std::streambuf* b) : s_(s), old_(s.rdbuf(b)) {}
  ~stream_swap() {
    s_.rdbuf(old_);
    s_.clear();
  }
  stream_swap(const stream_swap&) = delete;
  stream_swap& operator=(const stream_swap&) = delete;

 private:
  std::ios& s_;
  std::streambuf* old_;
};

// Collects what the code under test writes to std::cout while it lives.
class CaptureCout {
 public:
  CaptureCout() : swap_(std::cout, buf_.rdbuf()) {}
  std::string text() const { return buf_.str(); }

 private:
  std::stringstream buf_;
  stream_swap swap_;
};

// Standard input read from `text` while alive (menus, the <return> waits).
class FeedCin {
 public:
  explicit FeedCin(const std::string& text) : in_(text), swap_(std::cin, in_.rdbuf()) {}

 private:
  std::istringstream in_;
  stream_swap swap_;
};

inline void to_stderr() {
  std::cout.flush();
  dup2(2, 1);
}

}  // namespace qvk::test
