// The thermochemistry of isotopomers made by $changemass: the rotational
// symmetry number is that of the isotopomer's own point group (CH3D from
// methane in the frame of Td has its C3 axis along a body diagonal), and the
// entropy agrees with an independent rigid-rotor/harmonic-oscillator
// calculation (numpy, standard constants) with the isotope masses.
#include <gtest/gtest.h>

#include <string>

#include "test_qvk_util.h"

namespace {

using namespace qvk::runtest;

// Prints the total entropy [J/(mol K)] at 298.15 K and 101325 Pa of the
// model molecule with the given masses: translation, rigid rotor with the
// given symmetry number, harmonic oscillators of the model's Hessian.
const char* entropy_script = R"PY(
import json, math, sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import qvkfix

molecule, masses, sigma = sys.argv[2], json.loads(sys.argv[3]), int(sys.argv[4])
fx = qvkfix.build_fixture(molecule=molecule)
h, c, kB, NA = 6.62607015e-34, 2.99792458e10, 1.380649e-23, 6.02214076e23   # J s, cm/s, J/K, 1/mol
amu, bohr = 1.66053906660e-27, 0.529177210903e-10                             # kg, m
T, p, R = 298.15, 101325.0, 1.380649e-23 * 6.02214076e23
m = np.asarray(masses, dtype=float)
x = fx.coords - (m[:, None] * fx.coords).sum(axis=0) / m.sum()
inertia = np.linalg.eigvalsh(sum(mi * (np.dot(r, r) * np.eye(3) - np.outer(r, r)) for mi, r in zip(m, x)))
inertia = inertia * amu * bohr ** 2
mw = np.repeat(m, 3)
lam = np.sort(np.linalg.eigvalsh(fx.hessian / np.sqrt(np.outer(mw, mw))))[6:]
wn = np.sqrt(lam) * 5140.48714798366                                          # cm^-1
M = m.sum() * amu
q_t = (2 * math.pi * M * kB * T / h ** 2) ** 1.5 * kB * T / p
s_t = R * (math.log(q_t) + 2.5)
theta = [h ** 2 / (8 * math.pi ** 2 * I * kB) for I in inertia]
q_r = math.sqrt(math.pi) / sigma * math.sqrt(T ** 3 / (theta[0] * theta[1] * theta[2]))
s_r = R * (math.log(q_r) + 1.5)
u = h * c * wn / (kB * T)
s_v = R * sum(ui / math.expm1(ui) - math.log(-math.expm1(-ui)) for ui in u)
with open(sys.argv[5], "w") as f:
    f.write("%.6f\n" % (s_t + s_r + s_v))
)PY";

// The number behind a label line of the thermochemistry block.
double value_after(const std::string& report, const std::string& label) {
  for (const auto& l : lines_of(report))
    if (l.rfind(label, 0) == 0) return std::stod(l.substr(label.size()));
  ADD_FAILURE() << "no line " << label;
  return 0.0;
}

struct isotopomer_case {
  const char* name;
  const char* molecule;
  const char* masses;  // JSON list, the deuterium second
  int symnum;
};

class QvkIsotopomer : public QvkDir, public ::testing::WithParamInterface<isotopomer_case> {};

TEST_P(QvkIsotopomer, SymmetryNumberAndEntropyOfItsOwnGroup) {
  QVK_REQUIRE_NUMPY();
  const isotopomer_case& c = GetParam();
  ASSERT_TRUE(make_fixture(dir_, std::string(R"({"molecule": ")") + c.molecule + R"(", "masses": )" + c.masses + "}"));
  set_key(dir_ / "qvk_control", "$changemass", "$changemass 2 2.014101778");
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The modes themselves: numpy's wavenumbers with the same masses.
  expect_reference_eigvals(dir_, r.report);

  EXPECT_EQ(static_cast<int>(value_after(r.report, "   Symmetry number              :")), c.symnum);
  const fs::path out = dir_ / "entropy.txt";
  ASSERT_EQ(qvk::run_program({python(), "-c", entropy_script, std::string(QVK_SOURCE_DIR) + "/tests/tools",
                              c.molecule, c.masses, std::to_string(c.symnum), out.string()}),
            0);
  const double want = read_numbers(out).at(0);
  EXPECT_NEAR(value_after(r.report, "   Entropy  S [J/(Mol K)]       :"), want, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QvkIsotopomer,
    ::testing::Values(
        isotopomer_case{"CH3D", "methane", "[12.0, 2.014101778, 1.007825032, 1.007825032, 1.007825032]", 3},
        isotopomer_case{"NH2D", "ammonia", "[14.0030740052, 2.014101778, 1.007825032, 1.007825032]", 1},
        isotopomer_case{"HDO", "water", "[15.9949146221, 2.014101778, 1.007825032]", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Without isotopes the tabulated number of the group stands: methane in Td, 12.
TEST_F(QvkDir, SymmetryNumberWithoutIsotopesIsTheTablesOne) {
  QVK_REQUIRE_NUMPY();
  ASSERT_TRUE(make_fixture(dir_, R"({"molecule": "methane"})"));
  const run_result r = run_qvk(dir_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(static_cast<int>(value_after(r.report, "   Symmetry number              :")), 12);
}

}  // namespace
