// qvk_keyline: the line-scanning layer under the readers of qvk_control and
// of the Turbomole control file.  Lines are read whole (a trailing carriage
// return is dropped), a line typed at a prompt up to its first 132 columns
// (the rest is discarded); a key matches only as a whole key, followed by a blank,
// "=" or the end of the line, so "$temp" is not found in "$tempdirclean".
// Columns count from 1, as in the file layouts.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace qvk {

// Position (0-based) of the first whole occurrence of `key` in `line`, or
// npos.  Trailing blanks of `key` only mark it as a whole key.
inline std::size_t find_key(std::string_view line, std::string_view key) {
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  if (key.empty()) return std::string_view::npos;
  for (std::size_t pos = line.find(key); pos != std::string_view::npos; pos = line.find(key, pos + 1)) {
    const std::size_t end = pos + key.size();
    if (end == line.size() || line[end] == ' ' || line[end] == '\t' || line[end] == '=') return pos;
  }
  return std::string_view::npos;
}

inline bool has_key(std::string_view line, std::string_view key) {
  return find_key(line, key) != std::string_view::npos;
}

// Columns `first` to the end of the line ("" when the line is shorter).
inline std::string_view columns_from(std::string_view line, std::size_t first) {
  return first >= 1 && first <= line.size() ? line.substr(first - 1) : std::string_view{};
}

// The text behind the whole key (from the column right after it), or "".
inline std::string_view after_key(std::string_view line, std::string_view key) {
  const std::size_t pos = find_key(line, key);
  if (pos == std::string_view::npos) return {};
  std::size_t n = key.size();
  while (n > 0 && key[n - 1] == ' ') --n;
  return line.substr(pos + n);
}

// The value behind a whole key: the text after it, and after an "=" where
// one follows the key (blanks before it allowed): "$npoint = 500" gives " 500".
inline std::string_view key_value(std::string_view line, std::string_view key) {
  std::string_view rest = after_key(line, key);
  const auto a = rest.find_first_not_of(" \t");
  if (a != std::string_view::npos && rest[a] == '=') rest.remove_prefix(a + 1);
  return rest;
}

inline std::string_view trim_right(std::string_view s) {
  const auto i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : s.substr(0, i + 1);
}

inline std::string_view trim_both(std::string_view s) {
  const auto i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view{} : trim_right(s.substr(i));
}

// `s` cut or filled with blanks to `width` characters (for Aw fields).
inline std::string fixed_width(std::string_view s, std::size_t width) {
  std::string t(s.substr(0, width));
  t.resize(width, ' ');
  return t;
}

// One whole line; false at the end of the input.
inline bool read_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Columns of a line typed at a prompt (qvkdefine and the questions of the
// input writers it calls).
constexpr std::size_t answer_width = 132;

// One line of which only the first `width` characters are kept: the rest of
// a longer line is read and discarded, so an endless line (a stream of
// zeros) never fills the memory.  A trailing carriage return is dropped.
// False at the end of the input (nothing read).
inline bool read_line(std::istream& in, std::string& line, std::size_t width) {
  line.clear();
  std::streambuf* sb = in.rdbuf();
  if (sb == nullptr) {
    in.setstate(std::ios::badbit);
    return false;
  }
  bool any = false;
  for (;;) {
    const auto c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() <= width) line.push_back(static_cast<char>(c));  // one more: a carriage return
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > width) line.resize(width);
  return any;
}

}  // namespace qvk
