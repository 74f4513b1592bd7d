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
//   read_rules    what QVK's own file readers demand beyond Fortran's rules:
//                 numeric fields held whole by their record, finite reals,
//                 a fixed layout's fields and decimal points.
//   decimal_builder  the one text-to-real conversion under all of them:
//                 linear in the digits, correctly rounded.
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

// The same records as fwrite, every number through the general decimal
// conversion (fwrite takes faster exact ones for the common F, E, D and I
// fields); the tests hold the two to each other.
std::string fwrite_general(std::string_view format, std::span<const fitem> items);

// The field Ew.d (no Ee, no scale factor) of the positive number e^ln_value,
// as gfortran writes that number in a real kind wide enough to hold it: the
// form of a double's E field while the exponent stays within +-99, then
// "0.dddddd-123" (three exponent digits, no letter) up to +-999, asterisks
// beyond.  For quantities known through their logarithm that a double cannot
// hold (a partition function of a large molecule); w >= d + 6.
std::string e_field_of_log(double ln_value, int w, int d);

// List-directed write of one record (ends in '\n').  No items: an empty line.
// Items carry no integer kind: an integer that fits 32 bits takes gfortran's
// integer(4) field (11 columns after the blank), a larger one integer(8)'s (20).
std::string lwrite(std::span<const fitem> items);
std::string lwrite(std::initializer_list<fitem> items = {});
void lput(std::ostream& os, std::span<const fitem> items);
void lput(std::ostream& os, std::initializer_list<fitem> items = {});

// I/O status as Fortran's iostat: 0 success, -1 end of data (a list-directed
// read that ran out of values, a formatted read that needed a further
// record), > 0 a field that does not read as its type.  io_short,
// io_nonfinite, io_layout and io_no_point come only from reads under read_rules.
constexpr int io_ok = 0;
constexpr int io_end = -1;
constexpr int io_error = 1;
constexpr int io_short = 2;      // the record ends inside a numeric field
constexpr int io_nonfinite = 3;  // a real that reads as NaN or Infinity, or overflows
constexpr int io_layout = 4;     // a field or the rest of a record outside its layout (read_rules::layout)
constexpr int io_no_point = 5;   // a real without its decimal point (read_rules::point)

// Fortran reads a record that ends inside a field as if blanks followed, and
// takes "NaN", "Inf" and 1D+999 as values.  QVK's file readers refuse both:
// a value that lost its last characters (a file cut short, a value deleted by
// hand) or a value that is no finite number must never be computed with.
// A fields keep Fortran's padding (a text's trailing blanks may be lost to an
// editor without changing it).
struct read_rules {
  bool whole_fields = false;  // I, F, E, D, G, L: the record holds every column of the field
  bool finite = false;        // reals: finite
  // I, F, E, D, G: the field as a fixed layout writes it: leading blanks, then
  // one number (a digit before any exponent) up to the field's last column,
  // no blank inside or after it; and a record holds nothing but blanks after
  // the last field read from it.  A stray blank, an inserted or lost
  // character (which shifts the fields behind it) or overflow asterisks are
  // then a read error, never another number as Fortran's blank handling
  // (BN) would take it.
  bool layout = false;
  // F, E, D, G into a real: the field holds its decimal point, as every
  // real that a fixed layout writes does.  Fortran's implied decimals would
  // read a field whose point was damaged into a digit as another number
  // (-0.024 as -0.724 under D20.10); here it is a read error.
  bool point = false;
};
constexpr read_rules fortran_rules{};
constexpr read_rules strict_rules{true, true};
// Finite reals, fields padded as Fortran pads them: for records whose last
// field may lose its trailing columns (files written by hand, records padded
// to a width before the read).
constexpr read_rules finite_rules{false, true};
// The strict rules, the layout and the point: for files QVK writes itself
// in a fixed layout and reads back (the restart file and its journal).
constexpr read_rules layout_rules{true, true, true, true};

// Where a read stopped: the record (counted from 0 in the records given;
// lread: 0), the target (from 0) whose value failed, and for formatted reads
// the columns (from 1) of its field (io_layout after the last field: the
// columns of the record behind it, `target` the number of values read).
struct read_fault {
  std::size_t record = 0;
  std::size_t target = 0;
  int first_column = 0;
  int last_column = 0;
  bool behind = false;  // io_layout: the characters behind the last field of the record
};

// The fault as a short text for a message: "value 3 (columns 41-60): the
// line ends inside it" and the like.  `status` is the read's result.
std::string read_fault_text(int status, const read_fault& fault);

// The decimal-to-binary conversion of every reader.  Digits are fed one by
// one as the digits of an integer N; value(negative, e) is the double
// nearest to N x 10^e (ties to even), as glibc's strtod would give it, in
// time linear in the number of digits: leading zeros are skipped, the first
// 800 significant digits are kept and the others only decide the rounding.
// A value beyond the largest double is +-Infinity, one below the smallest
// subnormal +-0.
class decimal_builder {
 public:
  void add_digit(int d) {
    if (n_ == 0 && d == 0) return;  // a leading zero
    if (n_ < max_digits) {
      if (n_ < small_digits) small_ = small_ * 10 + static_cast<unsigned>(d);
      digits_[n_++] = static_cast<char>('0' + d);
    } else {
      ++scale_;
      sticky_ = sticky_ || d != 0;
    }
  }
  double value(bool negative, long long exp10) const;

 private:
  static constexpr int max_digits = 800;
  static constexpr int small_digits = 19;  // digits that always fit `small_`
  char digits_[max_digits];
  unsigned long long small_ = 0;  // the first small_digits kept digits as an integer
  int n_ = 0;             // significant digits kept
  long long scale_ = 0;   // digits dropped after them: N = kept x 10^scale_ (+ a bit when sticky_)
  bool sticky_ = false;   // a dropped digit was not zero
};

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
// The same on views of the records (a file read as one text), with `rules`
// on top of Fortran's; `fault` (optional) receives where a failing read
// stopped.
int fread(std::string_view format, std::span<const std::string_view> records, std::span<const ftarget> targets,
          std::size_t* records_used, const read_rules& rules, read_fault* fault = nullptr);
int fread(std::string_view format, std::string_view record, std::initializer_list<ftarget> targets,
          const read_rules& rules, read_fault* fault = nullptr);

// List-directed read from `text`; newlines separate records and are treated
// as value separators.  Values not reached (a "/" or the end of the text)
// leave their targets unchanged and give io_end when the text ran out.  A
// repeated value ("3*7") goes only to targets of one type (else io_error).
// Under `rules` only `finite` applies (list-directed values have no width).
int lread(std::string_view text, std::span<const ftarget> targets);
int lread(std::string_view text, std::initializer_list<ftarget> targets);
int lread(std::string_view text, std::span<const ftarget> targets, const read_rules& rules,
          read_fault* fault = nullptr);
int lread(std::string_view text, std::initializer_list<ftarget> targets, const read_rules& rules,
          read_fault* fault = nullptr);

}  // namespace qvk
