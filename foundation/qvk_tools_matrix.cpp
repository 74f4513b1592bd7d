// qvk_tools, matrices and vectors: the labelled printers of real and integer
// matrices and vectors (the layout of every matrix in the report) and
// readers of that layout.  Layouts go through qvk_format; the number format
// is one edit descriptor ("e25.17").  The solvers are in qvk_tools_solve:
// a program that only prints matrices (qvkdc) links no LAPACK.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {
namespace {

std::ostream& stream_or_stdout(std::ostream* out) { return out ? *out : std::cout; }

// The first line of every printed array: the title in free format, or empty.
void put_title(std::ostream& os, std::optional<std::string_view> title) {
  if (title)
    lput(os, {*title});
  else
    os << '\n';
}

// The edit descriptor as given, without the blanks that pad it.
std::string descriptor(std::string_view format) {
  const auto first = format.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = format.find_last_not_of(' ');
  return std::string(format.substr(first, last - first + 1));
}

// One line of the input; an exhausted stream gives an empty line.
std::string next_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) line.clear();
  return line;
}

[[noreturn]] void too_large(std::string_view routine, std::string_view what) {
  std::cout << "** " << routine << ": " << what << '\n';
  fatal_stop(std::string(routine) + ": " + std::string(what));
}

constexpr std::string_view matrix_header = "('typ: ',A1,'   size of dim=1:',I4,'   size of dim=2:',I4)";
constexpr std::string_view vector_header = "('typ: ',A1,'   size of vec:',I4)";

}  // namespace

// ---- printers ----------------------------------------------------------------

void printdmat(const double* a, int rows, int cols, int lda, std::ostream* out,
               std::optional<std::string_view> title, std::string_view format) {
  std::ostream& os = stream_or_stdout(out);
  const std::string row_format = "(I3,':',3" + descriptor(format) + ")";
  put_title(os, title);
  fput(os, matrix_header, {"d", rows, cols});

  std::vector<fitem> items;
  for (int j0 = 1; j0 <= cols; j0 += 3) {
    const int j1 = std::min(j0 + 2, cols);
    if (j0 > 1) os << '\n';  // an empty line between blocks, none after the last
    items.clear();
    for (int j = j0; j <= j1; ++j) items.emplace_back(j);
    fput(os, "(4X,3(21X,I4))", items);
    for (int r = 1; r <= rows; ++r) {
      items.clear();
      items.emplace_back(r);
      for (int j = j0; j <= j1; ++j)
        items.emplace_back(a[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(lda) * (j - 1)]);
      fput(os, row_format, items);
    }
  }
}

void printdmat(const dmatrix& a, std::ostream* out, std::optional<std::string_view> title, std::string_view format) {
  const int rows = a.extent(1);
  printdmat(a.data(), rows, a.extent(2), std::max(rows, 1), out, title, format);
}

void printimat(const imatrix& a, std::ostream* out, std::optional<std::string_view> title, std::string_view format) {
  std::ostream& os = stream_or_stdout(out);
  const int rows = a.extent(1);
  const int cols = a.extent(2);
  const std::string row_format = "(I4,':',9" + descriptor(format) + ")";
  put_title(os, title);
  fput(os, matrix_header, {"i", rows, cols});

  std::vector<fitem> items;
  for (int j0 = 1; j0 <= cols; j0 += 9) {
    const int j1 = std::min(j0 + 8, cols);
    items.clear();
    for (int j = j0; j <= j1; ++j) items.emplace_back(j);
    fput(os, "(5X,9I4)", items);
    for (int r = 1; r <= rows; ++r) {
      items.clear();
      items.emplace_back(r);
      for (int j = j0; j <= j1; ++j) items.emplace_back(a(r, j));
      fput(os, row_format, items);
    }
  }
}

namespace {

template <class T>
void print_vector(const std::vector<T>& v, std::ostream* out, std::optional<std::string_view> title,
                  std::string_view format, const char* type) {
  std::ostream& os = stream_or_stdout(out);
  const std::string line_format = "(I3,':'," + descriptor(format) + ")";
  const int n = static_cast<int>(v.size());
  put_title(os, title);
  fput(os, vector_header, {type, n});
  for (int k = 1; k <= n; ++k) fput(os, line_format, {k, v[k - 1]});
  os << '\n';
}

}  // namespace

void printdvec(const std::vector<double>& v, std::ostream* out, std::optional<std::string_view> title,
               std::string_view format) {
  print_vector(v, out, title, format, "d");
}

void printivec(const std::vector<int>& v, std::ostream* out, std::optional<std::string_view> title,
               std::string_view format) {
  print_vector(v, out, title, format, "i");
}

// ---- readers -----------------------------------------------------------------

void readdmat(dmatrix& a, std::istream& in, std::string_view format) {
  const std::string row_format = "(4X,3" + descriptor(format) + ")";
  std::string type;
  int rows = 0;
  int cols = 0;
  next_line(in);  // title or empty line
  fread("(5X,A1,17X,I4,17X,I4)", next_line(in), {&type, &rows, &cols});
  if (rows < 0 || cols < 0 || rows > a.extent(1) || cols > a.extent(2))
    too_large("readdmat", "the matrix read (" + std::to_string(rows) + " x " + std::to_string(cols) +
                              ") does not fit the array (" + std::to_string(a.extent(1)) + " x " +
                              std::to_string(a.extent(2)) + ")");

  std::vector<ftarget> targets;
  for (int j0 = 1; j0 <= cols; j0 += 3) {
    const int j1 = std::min(j0 + 2, cols);
    if (j0 > 1) next_line(in);  // the empty line between blocks
    next_line(in);              // column numbers
    for (int r = 1; r <= rows; ++r) {
      targets.clear();
      for (int j = j0; j <= j1; ++j) targets.emplace_back(&a(r, j));
      const std::string line = next_line(in);
      fread(row_format, std::span<const std::string>(&line, 1), targets);
    }
  }
}

namespace {

template <class T>
void read_vector(std::vector<T>& v, std::istream& in, std::string_view format, std::string_view routine) {
  const std::string line_format = "(4X," + descriptor(format) + ")";
  std::string type;
  int n = 0;
  next_line(in);  // title or empty line
  fread("(5X,A1,15X,I4)", next_line(in), {&type, &n});
  if (n < 0 || static_cast<std::size_t>(n) > v.size())
    too_large(routine, "the vector read (" + std::to_string(n) + ") does not fit the array (" +
                           std::to_string(v.size()) + ")");
  for (int k = 1; k <= n; ++k) fread(line_format, next_line(in), {&v[k - 1]});
  next_line(in);  // the closing empty line
}

}  // namespace

void readdvec(std::vector<double>& v, std::istream& in, std::string_view format) {
  read_vector(v, in, format, "readdvec");
}

void readivec(std::vector<int>& v, std::istream& in, std::string_view format) {
  read_vector(v, in, format, "readivec");
}

}  // namespace qvk
