// qvk_projection: projection operators of the displacement representation
// (see the header).
#include "symmetry/qvk_projection.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>

#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk {

void create_proj_op(const dmatrix& representation, const char_table_rec& char_table, dmatrix& proj_op) {
  const int n1 = representation.extent(1);
  const int n2 = representation.extent(2);
  const std::size_t slice = static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2);
  proj_op.resize(n1, n2, char_table.nirrep, 1, 0.0);
  for (int i = 1; i <= char_table.nirrep; ++i) {
    double* p = proj_op.data() + slice * static_cast<std::size_t>(i - 1);
    for (int k = 1; k <= char_table.nsymel; ++k) {
      const double lk = char_table.l(k, i);
      const double* r = representation.data() + slice * static_cast<std::size_t>(k - 1);
      for (std::size_t e = 0; e < slice; ++e) p[e] += lk * r[e];
    }
    const double factor = static_cast<double>(char_table.g(i)) / static_cast<double>(char_table.ordnung(i));
    for (std::size_t e = 0; e < slice; ++e) p[e] *= factor;
  }
}

void print_proj_op(const dmatrix& proj_op, const char_table_rec& char_table, std::ostream* unit) {
  std::ostream& os = unit ? *unit : std::cout;
  const int n1 = proj_op.extent(1);
  const std::size_t slice = static_cast<std::size_t>(n1) * static_cast<std::size_t>(proj_op.extent(2));
  lput(os);
  std::string pg = char_table.pgname;
  pg.resize(3, ' ');
  lput(os, {"projection operators of pointgroup:", pg});
  lput(os, {std::string(38, '-')});
  for (int i = 1; i <= proj_op.extent(3); ++i) {
    lput(os);
    std::string label = char_table.mulliken(i);
    label.resize(5, ' ');
    printdmat(proj_op.data() + slice * static_cast<std::size_t>(i - 1), n1, proj_op.extent(2), std::max(n1, 1), &os,
              label, "F8.3");
  }
}

void destroy_proj_op(dmatrix& proj_op) { proj_op.clear(); }

}  // namespace qvk
