// The dialogue conventions of qvkdefine: input lines, free-format output,
// command words and on/off switches.
#include "define/qvk_define_io.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

[[noreturn]] void end_of_input() {
  std::cout.flush();
  serror(define_routine, 2, "End of input while waiting for an answer on standard input");
  qvk_stop(1);  // serror level 2 does not come back; this keeps the promise
}

}  // namespace

std::string read_answer() {
  // The flush makes the prompt visible before the read blocks.
  std::cout.flush();
  std::string line;
  // A failed read ends the program, so callers never receive a line at the end of input.
  if (!read_line(std::cin, line, input_width)) end_of_input();
  return line;
}

void require_input() {
  if (!std::cin) end_of_input();
}

std::string left_adjusted(std::string_view line) {
  // Only blanks are skipped; a leading tab stays and makes the command tests fail.
  const auto i = line.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(line.substr(i));
}

std::string right_trimmed(std::string_view line) { return std::string(trim_right(line)); }

std::string trimmed(std::string_view line) { return std::string(trim_both(line)); }

bool is_blank_line(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

bool word_is(std::string_view line, std::string_view word, std::size_t k) {
  // With k = 0 the whole word is compared. Since only k characters of the line count,
  // word_is("ccsd", "ccs") is true.
  if (k == 0) k = word.size();
  return fixed_width(line, k) == fixed_width(word, k);
}

void say(std::string_view text) { lput(std::cout, {text}); }

void say() { lput(std::cout); }

void say_apart(std::string_view text) {
  say();
  say(text);
  say();
}

void switchbox(std::ostream& os, bool on, std::string_view keyword, std::string_view description) {
  // The keyword is a text of six characters: a shorter one stands left-adjusted.
  const std::string key = fixed_width(keyword, 6);
  const std::string_view desc = trim_right(description);
  // When the switch is on, the line offers "off", and when it is off, it offers "on"; the widths
  // a18 and a17 are the lengths of the two literal texts.
  if (on)
    fput(os, "(4x,a6,a18,(a))", {key, " off : switch off ", desc});
  else
    fput(os, "(4x,a6,a17,(a))", {key, " on  : switch on ", desc});
}

void getswitch(std::string_view line, bool& on) {
  // Both words are searched in the whole line, command word included. When both occur, "on" wins
  // because it is tested last, and a line with neither leaves the switch unchanged.
  if (line.find("off") != std::string_view::npos) on = false;
  if (line.find("on") != std::string_view::npos) on = true;
}

std::string_view argument_after(std::string_view line, std::size_t k) {
  // Starting at k, any further letters of the command are skipped too, so "dalmwx 3" also yields
  // "3".
  std::size_t i = std::min(k, line.size());
  while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '=') ++i;
  return line.substr(i);
}

std::string first_word(std::string_view text) {
  const auto a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  // A word ends at a blank or a comma.
  const auto b = text.find_first_of(" ,", a);
  return std::string(text.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
}

typed typed_real(std::string_view text, double& value) {
  const std::string w = first_word(text);
  // missing and bad are kept apart so that a caller can treat an absent value as its default.
  if (w.empty()) return typed::missing;
  if (!real_syntax(w)) return typed::bad;
  double v = 0.0;
  // Values that overflow or are not finite count as bad, and value is left untouched.
  if (lread(w, {&v}, strict_rules) != io_ok || !std::isfinite(v)) return typed::bad;
  value = v;
  return typed::ok;
}

typed typed_int(std::string_view text, int& value) {
  const std::string w = first_word(text);
  if (w.empty()) return typed::missing;
  // A leading '+' is dropped because from_chars does not take one. "+-5" keeps its '+' and fails,
  // and a lone "+" also fails.
  const char* first = w.data() + (w[0] == '+' && w.size() > 1 && w[1] != '-' ? 1 : 0);
  const char* last = w.data() + w.size();
  int v = 0;
  const auto [p, ec] = std::from_chars(first, last, v);
  // p != last rejects trailing text, as in "12a".
  if (ec != std::errc() || p != last || first == last) return typed::bad;
  value = v;
  return typed::ok;
}

namespace {

// A number all the same, only beyond what typed_int or typed_real can hold:
// a whole number outside the range of int, a real that overflows (1e400).
bool too_large(const std::string& w) {
  // A whole number here is an optional sign followed only by digits, with at least one digit.
  const bool digits = w.find_first_of("0123456789") != std::string::npos &&
                      w.find_first_not_of("0123456789", w[0] == '+' || w[0] == '-' ? 1 : 0) == std::string::npos;
  if (digits) {
    // long long holds the value when int cannot: "3000000000" parses here and is then found above
    // the int maximum.
    long long v = 0;  // the sign and digits as from_chars takes them
    const char* first = w.data() + (w[0] == '+' ? 1 : 0);
    const auto [p, ec] = std::from_chars(first, w.data() + w.size(), v);
    return ec == std::errc::result_out_of_range ||
           (ec == std::errc() && (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()));
  }
  double v = 0.0;
  // Any other word counts as too large only when it is a real whose value overflows.
  return real_syntax(w) && lread(w, {&v}, strict_rules) == io_nonfinite;
}

}  // namespace

void not_a_number(std::string_view text) {
  const std::string w = first_word(text);
  say_apart(" " + w + (too_large(w) ? " is too large a number! Try again!" : " is not a number! Try again!"));
}

bool fits_control(ctrl_field field, double v, std::string_view what, bool positive) {
  double back = 0.0;
  // control_fits returns, through `back`, the value as qvk_control would hold it; with `positive`
  // that value must also be above zero.
  if (control_fits(field, v, &back) && (!positive || back > 0.0)) return true;
  say_apart(" " + std::string(what) + " does not fit into qvk_control! Try again!");
  return false;
}

}  // namespace qvk
