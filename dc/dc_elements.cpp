/*
 * Turns element labels into nuclear charges, and charges into 2-character symbols and masses,
 * using the foundations' tables; it also holds a name builder and a column-major matrix printer.
 */
#include "dc/dc_elements.h"

#include "dc/dc_comm.h"
#include "dc/dc_text.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_molecule.h"
#include "foundation/upper.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

// The caller's label is padded to two characters and edited in place before the upper-case copy of
// its first two characters is matched. For example, "C1" becomes "C " and matches carbon (Z=6);
// only Z 1..109 are tried.
int lookup_nucl_charge(std::string& label) {
  label.resize(std::max<std::size_t>(label.size(), 2), ' ');
  if (label[1] >= '1' && label[1] <= '9') label[1] = ' ';
  std::string copy = label.substr(0, 2);
  upper(copy);
  for (int z = 1; z <= 109; ++z) {
    if (find_element(z) == copy) return z;
  }
  return 0;
}

int find_nucl_charge(std::string& label) {
  const int z = lookup_nucl_charge(label);
  if (z == 0) dc_stop("Could not find element with Z > 109");
  return z;
}

std::string find_element(int z) {
  if (z < 1) return "Q ";
  if (z > 109) return "  ";
  return fixed_width(qvk::find_element(z), 2);
}

double find_mass(int z) { return z >= 1 && z <= 111 ? qvk::find_mass(z) : 0.0; }

std::string felm(int z) {
  if (z <= 0) return "Q ";
  if (z > 110) return "  ";
  return fixed_width(qvk::find_element(z), 2);
}

// Stops through errex unless outlen leaves five characters beyond the prefix; the result
// "prefix.number" is cut to outlen.
std::string augnum2(std::string_view prefix, int number, std::size_t outlen) {
  if (prefix.size() + 5 > outlen) errex("augnum: buffer length too small");
  std::string out = std::string(prefix) + "." + std::to_string(number);
  if (out.size() > outlen) out.resize(outlen);
  return out;
}

// a is column-major: entry (i,j) sits at (j-1)*rows+(i-1). Columns print three per block, so
// cols=5 gives blocks 1-3 and 4-5.
void printdmat(const double* a, int rows, int cols, std::string_view title, std::string_view descriptor,
               std::ostream& os) {
  os << "\n" << std::string(80, '=') << "\n   " << title << "\n" << std::string(80, '=') << "\n\n";
  fput(os, "(A,I12,A,I12)", {"dimension 1: ", rows, "dimension 2: ", cols});
  os << "\n";
  const std::string line_format = "(i6,a,3" + std::string(descriptor) + ")";
  for (int j0 = 1; j0 <= cols; j0 += 3) {
    const int j1 = std::min(cols, j0 + 2);
    std::vector<fitem> head{"col no.:"};
    for (int j = j0; j <= j1; ++j) head.emplace_back(j);
    fput(os, "(a,20(16x,i4))", head);
    for (int i = 1; i <= rows; ++i) {
      std::vector<fitem> items{i, " : "};
      for (int j = j0; j <= j1; ++j) items.emplace_back(a[(j - 1) * rows + (i - 1)]);
      fput(os, line_format, items);
    }
    os << "\n";
  }
}

}  // namespace qvk::dc
