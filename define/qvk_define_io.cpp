// The dialogue conventions of qvkdefine: input lines, free-format output,
// command words and on/off switches.
#include "define/qvk_define_io.h"

#include <iostream>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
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
  std::cout.flush();
  std::string line;
  if (!read_line(std::cin, line)) end_of_input();
  if (line.size() > input_width) line.resize(input_width);
  return line;
}

void require_input() {
  if (!std::cin) end_of_input();
}

std::string left_adjusted(std::string_view line) {
  const auto i = line.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(line.substr(i));
}

std::string right_trimmed(std::string_view line) { return std::string(trim_right(line)); }

std::string trimmed(std::string_view line) { return std::string(trim_both(line)); }

bool is_blank_line(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

bool word_is(std::string_view line, std::string_view word, std::size_t k) {
  if (k == 0) k = word.size();
  return fixed_width(line, k) == fixed_width(word, k);
}

void say(std::string_view text) { lput(std::cout, {text}); }

void say() { lput(std::cout); }

void switchbox(std::ostream& os, bool on, std::string_view keyword, std::string_view description) {
  // The keyword is a text of six characters: a shorter one stands left-adjusted.
  const std::string key = fixed_width(keyword, 6);
  const std::string_view desc = trim_right(description);
  if (on)
    fput(os, "(4x,a6,a18,(a))", {key, " off : switch off ", desc});
  else
    fput(os, "(4x,a6,a17,(a))", {key, " on  : switch on ", desc});
}

void getswitch(std::string_view line, bool& on) {
  if (line.find("off") != std::string_view::npos) on = false;
  if (line.find("on") != std::string_view::npos) on = true;
}

}  // namespace qvk
