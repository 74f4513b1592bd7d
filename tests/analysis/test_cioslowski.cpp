// Atomic polar tensor charges: the Cartesian dipole derivatives of a
// point-charge model (formed by central differences of its dipoles) give
// back the charges; off-diagonal derivatives change nothing; the table's
// layout against text written from its edit descriptors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_cioslowski.h"
#include "analysis/qvk_dipol.h"

namespace qvk {
namespace {

TEST(Cioslowski, PointChargesComeBack) {
  // Water-like point charges, neutral in total; mu = sum_a q_a x_a.
  const std::vector<double> q{-0.8123456, 0.4061728, 0.4061728, 0.25, -0.25};
  const std::vector<double> x0{0.0, 0.0, -0.124, 0.0, 1.431, 0.985, 0.0, -1.431, 0.985, 2.0, 2.0, 2.0, -1.0, 0.5, 3.0};
  const int n = static_cast<int>(x0.size());
  const double h = 0.01;
  for (int nd : {2, 4}) {
    dmatrix dipol(3, n, nd), dist(n);
    for (int k = 1; k <= n; ++k) {
      dist(k) = h;
      for (int s = 1; s <= nd; ++s) {
        // Steps +nd/2 h ... +h, -h ... -nd/2 h.
        const double step = s <= nd / 2 ? (nd / 2 - s + 1) * h : -(s - nd / 2) * h;
        std::vector<double> x = x0;
        x[static_cast<std::size_t>(k - 1)] += step;
        for (int c = 0; c < 3; ++c) {
          double mu = 0.0;
          for (std::size_t a = 0; a < q.size(); ++a) mu += q[a] * x[3 * a + static_cast<std::size_t>(c)];
          dipol(c + 1, k, s) = mu;
        }
      }
    }
    dmatrix d;
    create_dipol_dxyz(d, dipol, dist);
    std::vector<double> charges;
    create_cioslowski(d, charges);
    ASSERT_EQ(charges.size(), q.size());
    for (std::size_t a = 0; a < q.size(); ++a) EXPECT_NEAR(charges[a], q[a], 1e-6) << "nd " << nd << " atom " << a + 1;

    // Off-diagonal derivatives do not enter.
    for (int c = 1; c <= 3; ++c)
      for (int k = 1; k <= n; ++k)
        if ((k - 1) % 3 + 1 != c) d(c, k) = 7.5 * k;
    std::vector<double> again;
    create_cioslowski(d, again);
    EXPECT_EQ(again, charges);
  }
}

TEST(Cioslowski, TableByteExact) {
  const std::vector<double> q{-0.81234, 0.40617, 0.40617 + 0.00004, 1.23456789};
  std::ostringstream os;
  print_cioslowski(os, q);
  // The total is summed from the full values: 1.23460789 -> 1.2346.
  const std::string head =
      "\n"
      " Cioslowski charge decomposition\n"
      " ------------------------------- \n"
      " Charges derived from generalized atomic polar tensors\n";
  const std::string text = os.str();
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  const auto ref_end = text.find('\n', head.size());
  const std::string ref = text.substr(head.size(), ref_end - head.size());
  EXPECT_EQ(ref.rfind(" (", 0), 0u) << ref;  // a blank and the reference
  EXPECT_EQ(text.substr(ref_end + 1),
            "\n"
            " | atom | gapt charge |\n"
            " |------|-------------|\n"
            " |    1 |     -0.8123 |\n"
            " |    2 |      0.4062 |\n"
            " |    3 |      0.4062 |\n"
            " |    4 |      1.2346 |\n"
            "\n"
            "   total gapt charge:      1.2346\n");
}

}  // namespace
}  // namespace qvk
