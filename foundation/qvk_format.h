// qvk_format: Fortran-style fixed layouts, written and read.  Every printed
// table of qvk, qvkdefine and qvkdc and every fixed-field reader goes through
// here, so edit descriptors behave the same everywhere (as gfortran does):
//   fwrite/fput   formatted output: Iw[.m] Fw.d Ew.d[Ee] Dw.d Gw.d Aw A Lw nX Tn
//                 TLn TRn / : 'lit' "lit" kP, repeat counts, nested groups and
//                 format reversion; w asterisks when a value does not fit.
//   lwrite/lput   list-directed output (write(*,*)): a leading blank, gfortran
//                 field widths for numbers, texts written as they stand.
//   fread         formatted input from records (blank fields, D exponents,
//                 implied decimals, Aw padding).
//   lread         list-directed input: blanks or commas, r*value, D exponents,
//                 quoted texts, "/" ends the list.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

// One value of an output list.  Built implicitly from the argument; a text
// item only views its characters, so it lives no longer than the call.
struct fitem {
  enum class kind { integer, real, text, logical };
  kind k;
  long long i = 0;
  double r = 0.0;
  std::string_view s;
  bool l = false;

  fitem(int v) : k(kind::integer), i(v) {}
  fitem(long v) : k(kind::integer), i(v) {}
  fitem(long long v) : k(kind::integer), i(v) {}
  fitem(unsigned v) : k(kind::integer), i(v) {}
  fitem(std::size_t v) : k(kind::integer), i(static_cast<long long>(v)) {}
  fitem(double v) : k(kind::real), r(v) {}
  fitem(bool v) : k(kind::logical), l(v) {}
  fitem(const char* v) : k(kind::text), s(v) {}
  fitem(std::string_view v) : k(kind::text), s(v) {}
  fitem(const std::string& v) : k(kind::text), s(v) {}
};

// One place an input list stores into.  A text target receives the field as
// it stands in the record (Aw: w characters, padded with blanks when the
// record is shorter; A: `len` characters when a length is given).
struct ftarget {
  enum class kind { integer, real, text, logical };
  kind k;
  int* i = nullptr;
  double* r = nullptr;
  std::string* s = nullptr;
  bool* l = nullptr;
  std::size_t len = 0;  // declared length of a text target; 0: take the field width

  ftarget(int* v) : k(kind::integer), i(v) {}
  ftarget(double* v) : k(kind::real), r(v) {}
  ftarget(std::string* v, std::size_t declared_len = 0) : k(kind::text), s(v), len(declared_len) {}
  ftarget(bool* v) : k(kind::logical), l(v) {}
};

// Formatted write: all records that `format` produces for `items`, each
// ending in '\n'.  The format may be given with or without its outer
// parentheses ("(I3,':',3E25.17)" or "I3,':',3E25.17").  A malformed format
// throws std::invalid_argument (a programming error, not a user error), and
// so does an item its descriptor cannot write (a real under I, a number
// under A or L, a text under a number descriptor).  An integer under F, E,
// D, ES, EN or G is written as its real value (gfortran would stop).
std::string fwrite(std::string_view format, std::span<const fitem> items);
std::string fwrite(std::string_view format, std::initializer_list<fitem> items = {});
void fput(std::ostream& os, std::string_view format, std::span<const fitem> items);
void fput(std::ostream& os, std::string_view format, std::initializer_list<fitem> items = {});

// List-directed write of one record (ends in '\n').  No items: an empty line.
// Items carry no integer kind: an integer that fits 32 bits takes gfortran's
// integer(4) field (11 columns after the blank), a larger one integer(8)'s (20).
std::string lwrite(std::span<const fitem> items);
std::string lwrite(std::initializer_list<fitem> items = {});
void lput(std::ostream& os, std::span<const fitem> items);
void lput(std::ostream& os, std::initializer_list<fitem> items = {});

// I/O status as Fortran's iostat: 0 success, -1 end of data (a list-directed
// read that ran out of values, a formatted read that needed a further
// record), > 0 a field that does not read as its type.
constexpr int io_ok = 0;
constexpr int io_end = -1;
constexpr int io_error = 1;

// Formatted read.  "/" in the format moves to the next record; a record
// shorter than the fields is padded with blanks.  Targets after a failing
// field keep their values.  `records_used` (optional) receives how many
// records were consumed.  Records read as the lines of a file read in
// gfortran: a numeric field cut short by the end of its record ends there
// ("  +" does not read under I5, "  +  " reads as 0).  A alone into a text
// without declared length takes the rest of the record.
int fread(std::string_view format, std::span<const std::string> records, std::span<const ftarget> targets,
          std::size_t* records_used = nullptr);
int fread(std::string_view format, std::string_view record, std::initializer_list<ftarget> targets);

// List-directed read from `text`; newlines separate records and are treated
// as value separators.  Values not reached (a "/" or the end of the text)
// leave their targets unchanged and give io_end when the text ran out.  A
// repeated value ("3*7") goes only to targets of one type (else io_error).
int lread(std::string_view text, std::span<const ftarget> targets);
int lread(std::string_view text, std::initializer_list<ftarget> targets);

}  // namespace qvk
