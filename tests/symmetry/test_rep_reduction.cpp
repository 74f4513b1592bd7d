// The Cartesian displacement representation, its reduction and its
// projection operators, checked against textbook reductions of Gamma(3N)
// and against plain matrix algebra written here (no code of the system
// under test takes part in the checks).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "symmetry/qvk_char_table.h"
#include "symmetry/qvk_character.h"
#include "symmetry/qvk_projection.h"
#include "symmetry/qvk_representation.h"
#include "symmetry/qvk_symmat.h"
#include "test_rep_molecules.h"

namespace {

using qvk::char_table_rec;
using qvk::dmatrix;
using qvk::imatrix;
using qvk::molecule_t;
namespace rt = qvk::reptest;

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Dimension of a species from the first letter of its label.
int dimension(const std::string& label) {
  switch (label[0]) {
    case 'a': case 'b': return 1;
    case 'e': return 2;
    case 't': return 3;
    case 'g': case 'f': return 4;
    case 'h': return 5;
  }
  return 0;
}

struct reduction_case {
  const char* name;
  const char* group;
  std::function<molecule_t()> molecule;
  std::map<std::string, int> counts;  // every species of the group
};

// Gamma(3N) = translations + rotations + vibrations, as the textbooks give
// them for each molecule in the orientation of test_rep_molecules.h.
const reduction_case cases[] = {
    // H2O in the xz plane (b1 symmetric under the xz plane): 3a1 + a2 + 3b1 + 2b2;
    // vibrations 2a1 + b1.
    {"water", "c2v", rt::water, {{"a1", 3}, {"a2", 1}, {"b1", 3}, {"b2", 2}}},
    // NH3: 3a1 + a2 + 4e; vibrations 2a1 + 2e.
    {"ammonia", "c3v", rt::ammonia, {{"a1", 3}, {"a2", 1}, {"e", 4}}},
    // NH3 in the subgroup c3, whose e merges the complex pair: 4a + 4e.
    {"ammonia_c3", "c3 ", rt::ammonia, {{"a", 4}, {"e", 4}}},
    // CH4: a1 + e + t1 + 3t2; vibrations a1 + e + 2t2.
    {"methane", "td ", rt::methane, {{"a1", 1}, {"a2", 0}, {"e", 1}, {"t1", 1}, {"t2", 3}}},
    // SF6: a1g + eg + t1g + t2g + 3t1u + t2u; vibrations a1g + eg + t2g + 2t1u + t2u.
    {"sf6",
     "oh ",
     rt::sf6,
     {{"a1g", 1}, {"a2g", 0}, {"eg", 1}, {"t1g", 1}, {"t2g", 1}, {"a1u", 0}, {"a2u", 0}, {"eu", 0}, {"t1u", 3},
      {"t2u", 1}}},
    // C6H6 (C2' through the atoms): 2a1g + 2a2g + 2b2g + 2e1g + 4e2g + 2a2u + 2b1u + 2b2u + 4e1u + 2e2u;
    // vibrations 2a1g + a2g + 2b2g + e1g + 4e2g + a2u + 2b1u + 2b2u + 3e1u + 2e2u.
    {"benzene",
     "d6h",
     rt::benzene,
     {{"a1g", 2}, {"a2g", 2}, {"b1g", 0}, {"b2g", 2}, {"e1g", 2}, {"e2g", 4}, {"a1u", 0}, {"a2u", 2}, {"b1u", 2},
      {"b2u", 2}, {"e1u", 4}, {"e2u", 2}}},
    // C3H4: 3a1 + a2 + b1 + 4b2 + 6e; vibrations 3a1 + b1 + 3b2 + 4e.
    {"allene", "d2d", rt::allene, {{"a1", 3}, {"a2", 1}, {"b1", 1}, {"b2", 4}, {"e", 6}}},
    // No symmetry: every displacement is of the one species.
    {"water_c1", "c1 ", rt::water, {{"a", 9}}},
};

void PrintTo(const reduction_case& c, std::ostream* os) { *os << c.name; }


// max |A B - C| over all elements, n x n column-major.
double product_error(const double* a, const double* b, const double* c, int n) {
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += a[i + n * l] * b[l + n * j];
      worst = std::max(worst, std::abs(s - c[i + n * j]));
    }
  return worst;
}

class RepReduction : public ::testing::TestWithParam<reduction_case> {};

TEST_P(RepReduction, TextbookCountsAndProjectors) {
  const reduction_case& tc = GetParam();
  const molecule_t mol = tc.molecule();
  const int n = 3 * static_cast<int>(mol.size());
  char_table_rec ct;
  qvk::create_char_table(ct, tc.group);

  qvk::representation_rec rep;
  qvk::create_representation_for_vib(rep, mol, ct);
  ASSERT_EQ(qvk::rep_order(rep), n);
  ASSERT_EQ(rep.nsymel, ct.nsymel);
  std::vector<dmatrix> r(static_cast<std::size_t>(ct.nsymel) + 1);  // each operation's matrix in full
  for (int k = 1; k <= ct.nsymel; ++k) qvk::rep_matrix(rep, k, r[static_cast<std::size_t>(k)]);

  // The positions, as a field of vectors on the atoms, are carried onto
  // themselves by every operation: x rep(:,:,k) = x.  This fixes the block of
  // each atom and its image and the transposition of M_k in it.
  std::vector<double> x;
  for (const auto& a : mol) x.insert(x.end(), a.cartcoord.begin(), a.cartcoord.end());
  for (int k = 1; k <= ct.nsymel; ++k) {
    double worst = 0.0;
    for (int c = 1; c <= n; ++c) {
      double s = 0.0;
      for (int row = 1; row <= n; ++row) s += x[static_cast<std::size_t>(row - 1)] * r[static_cast<std::size_t>(k)](row, c);
      worst = std::max(worst, std::abs(s - x[static_cast<std::size_t>(c - 1)]));
    }
    EXPECT_LT(worst, 1e-12) << "operation " << ct.symel(k);
  }

  // Every operation's matrix is orthogonal, and the identity comes first.
  dmatrix unit(n, n);
  for (int i = 1; i <= n; ++i) unit(i, i) = 1.0;
  EXPECT_EQ(r[1].vec(), unit.vec());
  for (int k = 1; k <= ct.nsymel; ++k) {
    const dmatrix& rk = r[static_cast<std::size_t>(k)];
    dmatrix t(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) t(i, j) = rk(j, i);
    EXPECT_LT(product_error(t.data(), rk.data(), unit.data(), n), 1e-12) << "operation " << ct.symel(k);
  }

  dmatrix character;
  imatrix irreps;
  qvk::create_character(rep, character);
  qvk::create_irreps(character, irreps, ct);
  ASSERT_EQ(irreps.extent(1), ct.nirrep);
  ASSERT_EQ(static_cast<int>(tc.counts.size()), ct.nirrep);
  for (int i = 1; i <= ct.nirrep; ++i) {
    const std::string label = trim(ct.mulliken(i));
    ASSERT_TRUE(tc.counts.count(label)) << label;
    EXPECT_EQ(irreps(i), tc.counts.at(label)) << tc.name << " species " << label;
  }

  qvk::proj_op_rec proj;
  qvk::create_proj_op(rep, ct, proj);
  ASSERT_EQ(proj.nirrep, ct.nirrep);
  dmatrix sum(n, n);
  for (int i = 1; i <= ct.nirrep; ++i) {
    const std::string label = trim(ct.mulliken(i));
    dmatrix pm;
    qvk::proj_op_matrix(proj, i, pm);
    const double* p = pm.data();
    double asym = 0.0, trace = 0.0;
    for (int c = 0; c < n; ++c) {
      trace += p[c + n * c];
      for (int row = 0; row < n; ++row) {
        asym = std::max(asym, std::abs(p[row + n * c] - p[c + n * row]));
        sum.vec()[static_cast<std::size_t>(row + n * c)] += p[row + n * c];
      }
    }
    EXPECT_LT(asym, 1e-10) << label << " symmetric";
    EXPECT_LT(product_error(p, p, p, n), 1e-10) << label << " idempotent";
    const int count = dimension(label) * tc.counts.at(label);
    EXPECT_NEAR(trace, count, 1e-10) << label << " trace";

    // The symmetry-adapted basis: count orthonormal columns that the
    // projector keeps, so they span its range.
    if (count == 0) continue;
    qvk::basis_rec basis;
    ASSERT_TRUE(qvk::create_proj_basis(proj, i, count, basis)) << label;
    dmatrix c;
    qvk::basis_dense(basis, c);
    ASSERT_EQ(c.extent(1), n);
    ASSERT_EQ(c.extent(2), count);
    double ortho = 0.0, kept = 0.0;
    for (int j = 1; j <= count; ++j) {
      for (int l = 1; l <= count; ++l) {
        double d = 0.0;
        for (int row = 1; row <= n; ++row) d += c(row, j) * c(row, l);
        ortho = std::max(ortho, std::abs(d - (j == l ? 1.0 : 0.0)));
      }
      for (int row = 1; row <= n; ++row) {
        double pc = 0.0;
        for (int l = 1; l <= n; ++l) pc += pm(row, l) * c(l, j);
        kept = std::max(kept, std::abs(pc - c(row, j)));
      }
    }
    EXPECT_LT(ortho, 1e-12) << label << " orthonormal";
    EXPECT_LT(kept, 1e-12) << label << " inside the range";
    // A wrong count is refused.
    EXPECT_FALSE(qvk::create_proj_basis(proj, i, count + 1, basis)) << label;
  }
  double off = 0.0;
  for (std::size_t e = 0; e < sum.size(); ++e) off = std::max(off, std::abs(sum.vec()[e] - unit.vec()[e]));
  EXPECT_LT(off, 1e-10) << "the projectors sum to the identity";
}

INSTANTIATE_TEST_SUITE_P(Molecules, RepReduction, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
