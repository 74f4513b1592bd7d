// qvk_define_io: the dialogue conventions every page of qvkdefine follows.
// A prompt reads its answer with read_answer (132 columns, the end of
// standard input ends the program with a message and exit status 1);
// free-format lines go out through say (one blank column ahead of the text);
// word_is matches a command word at the start of a prepared line; switchbox
// shows an on/off setting as a menu line and getswitch sets it from a line.
// A value typed behind a command is read strictly (typed_real, typed_int):
// the first word of the argument is the number, or the old value stays.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "control/qvk_control.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

constexpr std::size_t input_width = answer_width;  // columns of an input line; the rest is discarded

// The routine name of qvkdefine's message boxes.
inline constexpr std::string_view define_routine = "qvk_define";

// One line from standard input, at most 132 characters, without its
// end-of-line characters.  The end of the input (or a read error) ends the
// program: a fatal box, exit status 1.
std::string read_answer();

// After a wait that reads standard input outside read_answer (a box of
// serror level 3 or 4): the end of the input ends the program as above.
void require_input();

// The line without its leading blanks / without its trailing blanks / both.
std::string left_adjusted(std::string_view line);
std::string right_trimmed(std::string_view line);
std::string trimmed(std::string_view line);
bool is_blank_line(std::string_view line);

// True when the first k columns of `line` equal `word` blank-padded to k
// columns (k = 0: the length of the word).  A line shorter than k counts as
// blank-padded.
bool word_is(std::string_view line, std::string_view word, std::size_t k = 0);

// A free-format line: one blank column, then `text` as it stands.
void say(std::string_view text);
// An empty line.
void say();
// A message on its own: an empty line, `text` as say shows it, an empty line.
void say_apart(std::string_view text);

// "(4x,a6,a17,(a))" when the switch is off, "(4x,a6,a18,(a))" when it is on:
// the keyword in six columns, the command that changes the state, the
// description without trailing blanks.
void switchbox(std::ostream& os, bool on, std::string_view keyword, std::string_view description);
// "off" anywhere in the line switches off, then "on" anywhere switches on.
void getswitch(std::string_view line, bool& on);

// ---- values typed behind a command ------------------------------------------
// The argument of a command word of k columns: the line from column k + 1 on,
// after the letters that merely continue the word ("numbers 7", "width 15"),
// the blanks and one "=" ("cstep = 0.02").
std::string_view argument_after(std::string_view line, std::size_t k);

enum class typed { missing, bad, ok };
// The first word of `text` (it ends at a blank or a comma) read whole as a
// real: a sign, digits with or without a decimal point, an exponent with E or
// D; the value is finite.  What follows the word (a unit: "300 K") is not
// read.  missing: no word; bad: the word is no such number.  `value` changes
// only with ok.
typed typed_real(std::string_view text, double& value);
// The same for an integer: a sign and digits, within the range of int.
typed typed_int(std::string_view text, int& value);
// The first word of `text`, as typed_real and typed_int take it.
std::string first_word(std::string_view text);
// An empty line, " <word> is not a number! Try again!", an empty line; for
// a number too large for typed_int or typed_real (99999999999 as a whole
// number, 1e400) " <word> is too large a number! Try again!".
void not_a_number(std::string_view text);

// A typed real that qvk_control is to hold: true when it fits the field the
// file keeps it in and, with `positive`, is still above 0 there (qvk and
// qvkdc refuse what does not).  Otherwise false after the message " <what>
// does not fit into qvk_control! Try again!" between empty lines.
bool fits_control(ctrl_field field, double v, std::string_view what, bool positive = false);

}  // namespace qvk
