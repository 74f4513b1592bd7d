// The readers of energy, gradient, dipole, polarizabilities and
// optical-activity tensors on outputs written around the texts they look
// for: last against first match, D exponents, the force sign, the Debye
// factor, column windows, ADF's axis order and atom order, the G' line
// order, the A tensor's column blocks, and the count checks' stops.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "dc/dc_notify.h"
#include "dc/dc_protocol.h"
#include "dc/slave/getdip.h"
#include "dc/slave/getgrad.h"
#include "dc/slave/getpol.h"
#include "dc/slave/getvroa.h"
#include "dc/slave/sendres.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/support/streams.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;

// Multiplies the Debye values the Gaussian fixture prints, so the expected dipole of the
// "gaussian" case is in a.u., for example -2.0847 Debye becomes -2.0847 * debye.
constexpr double debye = 0.3934274057575625;  // a.u. per Debye

// Resolves a fixture output under the "outputs/" directory of the test data, so every case names
// its file relative to that root.
std::string out(const std::string& rel) { return dc_data("outputs/" + rel); }

// ---- energy and gradient -------------------------------------------------------------------

struct grad_case {
  const char* name;
  // Wraps each reader in one shape (energy, gradient span, dipole span, returning the found
  // bitmask), so readers that take no energy or no dipole simply ignore those arguments.
  std::function<unsigned(double&, std::span<double>, std::span<double, 3>)> read;
  // Copied into ints.calcno before the call; the three Dalton cases on the same cc.out differ only
  // here and get different energies (calcno 2, 3 and 4).
  int calcno;
  double energy;
  // Three atoms times x, y, z; slots a reader does not fill are expected as 0, not as the
  // sentinel, so the reader must clear them.
  std::array<double, 9> grad;
  // Compared only when the reader reports q_dipole, so rows for readers without a dipole leave it
  // empty.
  std::array<double, 3> dip;
  unsigned found;
};

// One row per fixture output; the expected mask in `found` is the bitwise OR of the q_ flags the
// reader must report, and the cut-block row shows a partial gradient giving q_energy alone.
const grad_case grad_cases[] = {
    // the second cycle wins; 0.5D-01 and E exponents
    {"turbomole_last_cycle",
     [](double& e, std::span<double> g, std::span<double, 3>) { return getgrad(3, e, g, out("turbomole/gradient")); }, 1,
     -76.0115338719, {0.00125, 0.0, 0.05, -0.0025, 0.0, -0.02, 0.00125, 0.0, -0.03}, {}, q_energy | q_gradient},
    {"turbomole_excited_state",
     [](double& e, std::span<double> g, std::span<double, 3>) { return getgrad(3, e, g, out("turbomole/gradient.ex")); },
     5, -75.7342198765,
     {0.0, 0.0, 0.041046534810135, -0.027362941624391, 0.0, -0.020523267405068, 0.027362941624391, 0.0,
      -0.020523267405068},
     {}, q_energy | q_gradient},
    {"turbomole_cut_block",
     [](double& e, std::span<double> g, std::span<double, 3>) { return getgrad(3, e, g, out("turbomole/gradient.cut")); },
     1, -76.0107465159, {0.0, 0.0, 0.031046534810135, 0, 0, 0, 0, 0, 0}, {}, q_energy},
    {"turbomole_missing_file",
     [](double& e, std::span<double> g, std::span<double, 3>) { return getgrad(3, e, g, "gradient"); }, 1, 0.0, {}, {}, 0},
    {"dalton_mp2",
     [](double& e, std::span<double> g, std::span<double, 3>) { return gdalgrad(3, e, g, out("dalton/cc.out")); }, 2,
     -76.2287345612, {0.0, 0.0, 0.029, -0.016, 0.0, -0.0145, 0.016, 0.0, -0.0145}, {}, q_energy | q_gradient},
    {"dalton_cc2",
     [](double& e, std::span<double> g, std::span<double, 3>) { return gdalgrad(3, e, g, out("dalton/cc.out")); }, 3,
     -76.2301234567, {0.0, 0.0, 0.029, -0.016, 0.0, -0.0145, 0.016, 0.0, -0.0145}, {}, q_energy | q_gradient},
    {"dalton_ccs_takes_hf",
     [](double& e, std::span<double> g, std::span<double, 3>) { return gdalgrad(3, e, g, out("dalton/cc.out")); }, 4,
     -76.0258174617, {0.0, 0.0, 0.029, -0.016, 0.0, -0.0145, 0.016, 0.0, -0.0145}, {}, q_energy | q_gradient},
    {"dalton_scf",
     [](double& e, std::span<double> g, std::span<double, 3>) { return gdalgradscf(3, e, g, out("dalton/scf.out")); }, 1,
     -76.0258174617, {0.0, 0.0, 0.0310465348, -0.0173629416, 0.0, -0.0155232674, 0.0173629416, 0.0, -0.0155232674}, {},
     q_energy | q_gradient},
    // the order table stands behind the gradient (second pass): atom k of ADF is input atom 2, 3, 1
    {"adf_reordered",
     [](double& e, std::span<double> g, std::span<double, 3>) {
       // gadfgrad takes no energy, so the lambda sets it to 0 itself; otherwise the sentinel 99
       // would fail the energy check.
       e = 0.0;
       return gadfgrad(3, g, out("adf/grad.out"));
     },
     1, 0.0, {0.07, 0.08, 0.09, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06}, {}, q_gradient},
    {"adf_without_order",
     [](double& e, std::span<double> g, std::span<double, 3>) {
       // Same as the row above: the energy is not the reader's, so it is set here to match the
       // expected 0.0.
       e = 0.0;
       return gadfgrad(3, g, out("adf/grad.out.noorder"));
     },
     1, 0.0, {}, {}, 0},
    {"adf_total_bonding_first",
     [](double& e, std::span<double> g, std::span<double, 3>) {
       // gadfenergy fills no gradient, so the lambda zeroes it to match the all-zero expected
       // gradient.
       std::fill(g.begin(), g.end(), 0.0);
       return gadfenergy(out("adf/adf.out"), e);
     }, 1,
     -0.432123456789, {}, {}, q_energy},
    {"adf_bond_energy_first",
     [](double& e, std::span<double> g, std::span<double, 3>) {
       // The gradient is cleared here for the same reason as in the row above; only the energy
       // comes from the reader.
       std::fill(g.begin(), g.end(), 0.0);
       return gadfenergy(out("adf/adf.out.bond"), e);
     }, 1,
     -0.4321234568, {}, {}, q_energy},
    // forces negated, D exponent, dipole from Debye, the last "SCF Done:" wins
    {"gaussian",
     [](double& e, std::span<double> g, std::span<double, 3> d) { return ggaussgrad(3, e, d, g, out("gaussian/force.log")); },
     1, -76.4091234567, {-0.0, -0.0, -0.012345678, -0.0, -0.25, 0.0061728, 0.0, 0.01, 0.006172839},
     {0.01 * debye, 0.0, -2.0847 * debye}, q_energy | q_gradient | q_dipole},
    {"molpro",
     [](double& e, std::span<double> g, std::span<double, 3> d) { return gmolpgrad(3, e, d, g, out("molpro/molpro.out")); },
     1, -76.0712345678, {0.0, 0.0, 0.025938474, -0.0125, 0.0, -0.012969237, 0.0125, 0.0, -0.012969237},
     {0.0125, -0.0025, 0.78120316}, q_energy | q_gradient | q_dipole},
};

// Joins the slave fixture, whose ints, log and file helpers the tests use, with the gtest
// parameter of one grad_case.
class GradientReaders : public SlaveTest, public ::testing::WithParamInterface<grad_case> {};

TEST_P(GradientReaders, TakeTheirValues) {
  const grad_case& c = GetParam();
  ints.calcno = c.calcno;
  // Sentinel values: any slot the reader neither reads nor clears stays 99 and fails its
  // comparison.
  double e = 99.0;
  std::vector<double> g(9, 99.0);
  std::array<double, 3> d{99.0, 99.0, 99.0};
  // g and d pass as spans of 9 and 3 doubles, matching the wrapper signature in grad_case.
  const unsigned found = c.read(e, g, d);
  EXPECT_EQ(found, c.found);
  EXPECT_DOUBLE_EQ(e, c.energy);
  // The streamed index names the failing component, for example 5 is the z of atom 2.
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(g[i], c.grad[i]) << i;
  // Most readers never touch the dipole span, so its sentinel is only checked when the reader
  // claims a dipole.
  if (found & q_dipole) {
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(d[i], c.dip[i]) << i;
  }
  // The missing-file case opens the bare relative name "gradient"; this checks that the attempt
  // leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists("gradient"));  // a missing output is not made
}

// Uses each case's name as the test suffix, so names must stay letters, digits and underscores as
// gtest requires.
INSTANTIATE_TEST_SUITE_P(EveryProgram, GradientReaders, ::testing::ValuesIn(grad_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// "Total energy" counts only where it starts in columns 4 to 8, its value
// comes from columns 23-40.
TEST_F(SlaveTest, DaltonScfEnergyColumnWindows) {
  // The smallest gradient section the reader accepts after the energy line: the title, two blank
  // lines and one atom row, whose third number is the z component.
  const std::string block = "  Molecular gradient\n\n\n A 1.0 2.0 3.0\n";
  struct row {
    std::string line;
    unsigned found;
    double energy;
  };
  // In the last row the text "   Total energy" is 15 characters and 23 spaces follow, so "-75"
  // sits in columns 39 to 41 and the window 23-40 keeps "-7", giving -7.0.
  const row rows[] = {
      {"  Total energy         -76.5", 0, 0.0},                 // column 3
      {"   Total energy        -76.25", q_energy, -76.25},       // column 4
      {"       Total energy    -76.125", q_energy, -76.125},     // column 8
      {"        Total energy   -76.0625", 0, 0.0},               // column 9
      {"   Total energy" + std::string(23, ' ') + "-75", q_energy, -7.0},  // the window ends at column 40
  };
  // With calcno 1 the "Total energy" line is the one the reader takes; the MCSCF case below
  // switches to 6.
  ints.calcno = 1;
  for (const row& r : rows) {
    // Each row rewrites dal.out, so every read sees only that row's energy line.
    write("dal.out", r.line + "\n" + block);
    // Starts at 1.0 so rows expecting 0.0 prove the reader clears the energy when the line falls
    // outside the window.
    double e = 1.0;
    std::vector<double> g(3);
    // Only the energy bit is compared here; the gradient block is the same in every row.
    EXPECT_EQ(gdalgradscf(1, e, g, "dal.out") & q_energy, r.found) << r.line;
    EXPECT_DOUBLE_EQ(e, r.energy) << r.line;
  }
  write("dal.out", "@    Final MCSCF energy:       -76.03125\n" + block);
  // Calculation 6 makes the reader take the "Final MCSCF energy:" line instead of "Total energy".
  ints.calcno = 6;
  double e = 0.0;
  std::vector<double> g(3);
  EXPECT_EQ(gdalgradscf(1, e, g, "dal.out"), q_energy | q_gradient);
  EXPECT_DOUBLE_EQ(e, -76.03125);
  // g[2] is the z of the single atom row "A 1.0 2.0 3.0", showing the gradient is read as well.
  EXPECT_DOUBLE_EQ(g[2], 3.0);
}

// An output without its normal end still yields its values and tells the master.
TEST_F(SlaveTest, MissingNormalEndIsNotified) {
  // Sets up an in-memory master so the notification a reader sends can be received later in the
  // same process.
  as_slave_of_memory_master();
  double e = 0.0;
  std::vector<double> g(9);
  std::array<double, 3> d{};
  // The output lacking its normal end still returns all three quantities; it is the one expected
  // to notify.
  EXPECT_EQ(gmolpgrad(3, e, d, g, out("molpro/molpro.out.noend")), q_energy | q_gradient | q_dipole);
  // Read second; the single notification below shows this complete output adds none.
  EXPECT_EQ(gmolpgrad(3, e, d, g, out("molpro/molpro.out")), q_energy | q_gradient | q_dipole);
  // From here the test receives as the master, to read what the slave sent.
  memvm_self(master_tid);
  notify_rec n;
  // Exactly one notification: progress kind, code 7, text "problem occured" as the reader spells
  // it.
  ASSERT_EQ(recv_notify(n), 1);
  EXPECT_EQ(n.kind(), notify_code::progress);
  EXPECT_EQ(n.rc, 7);
  EXPECT_EQ(n.text, "problem occured");
  EXPECT_EQ(recv_notify(n), 0);  // the complete output tells nothing
  // The log line keeps the reader's fixed-width spacing, so the search text must match it
  // character for character.
  EXPECT_NE(log().find("molprslave: problem found in                       calculation of gradients"),
            std::string::npos);
}

// The ADF order table holds 2 entries per atom up to 50000, so 25000 atoms is the largest count
// accepted.
TEST_F(SlaveTest, AdfOrderTableCapacity) {
  std::vector<double> g(3 * 25000);
  // "none" does not exist: the count check passes and the reader returns 0 without stopping.
  EXPECT_EQ(gadfgrad(25000, g, "none"), 0u);  // 2 natoms = 50000 is accepted
  std::vector<double> h(3 * 25001);
  // log_to_stderr sends the log where the death-test regex reads it; the regex wants the mxatoms
  // banner and then the capacity message.
  EXPECT_EXIT((log_to_stderr(), gadfgrad(25001, h, "none")), ::testing::ExitedWithCode(1),
              "\\*\\* gadfgrad: number of atoms higher\n +\\*\\* than mxatoms \n +\\*\\* mxatoms = +50000\n(.|\n)*"
              "gadfgrad: more atoms than the ADF order table holds");
  // Three atoms, but the order list holds a 7; any entry outside 1..natoms must stop the slave
  // naming the entry and the file.
  write("bad", "atom order index\n 6 1\n         3         1         2         2         7         1\n");
  std::vector<double> k(9);
  EXPECT_EXIT((to_stderr(), gadfgrad(3, k, "bad")), ::testing::ExitedWithCode(1),
              "gadfgrad: atom order entry 7 outside 1\\.\\.3 in bad");
}

// ---- dipole ----------------------------------------------------------------------------------------

struct dip_case {
  const char* name;
  // Reads into a 3-element dipole and returns q_dipole or 0.
  std::function<unsigned(std::span<double, 3>)> read;
  std::array<double, 3> dip;
  unsigned found;
};

// Rows without a dipole expect all zeros, so those readers must clear the sentinel 9.0 values.
const dip_case dip_cases[] = {
    {"turbomole_first_group", [](std::span<double, 3> d) { return getdip(d, out("turbomole/control.dipole")); },
     {0.0125, -0.0, 0.7812031622145}, q_dipole},
    {"turbomole_no_group", [](std::span<double, 3> d) { return getdip(d, out("turbomole/control.nodipole")); }, {}, 0},
    {"turbomole_mp2", [](std::span<double, 3> d) { return getdipmp2(d, out("turbomole/grad.out.mp2")); },
     {0.0125, -0.0025, 0.746544}, q_dipole},
    {"turbomole_cc2", [](std::span<double, 3> d) { return getdipcc2(d, out("turbomole/grad.out.cc2")); },
     {0.015, -0.0025, 0.7321}, q_dipole},
    // the second block has no "x" line after its three skipped lines; the last one wins
    {"turbomole_excited_state", [](std::span<double, 3> d) { return getexdip(d, out("turbomole/egrad.out")); },
     {0.01, -0.02, 0.554321}, q_dipole},
    {"dalton_scf_first_table", [](std::span<double, 3> d) { return gdaldipscf(d, out("dalton/scf.out")); },
     {0.0125, -0.0025, 0.78120316}, q_dipole},
    {"dalton_cc", [](std::span<double, 3> d) { return gdaldip(d, out("dalton/cc.out")); }, {0.011, 0.0, 0.762},
     q_dipole},
    {"dalton_no_table", [](std::span<double, 3> d) { return gdaldip(d, out("dalton/scf.out")); }, {}, 0},
    {"adf_last_record", [](std::span<double, 3> d) { return gadfdip2(d, out("adf/dip.out")); },
     {0.0125, -0.0025, 0.7812031622145}, q_dipole},
    {"missing_file", [](std::span<double, 3> d) { return getdip(d, "control"); }, {}, 0},
};

class DipoleReaders : public SlaveTest, public ::testing::WithParamInterface<dip_case> {};

TEST_P(DipoleReaders, TakeTheirValues) {
  // Sentinel 9.0 in every component, so a not-found case passes only if the reader zeroes the
  // dipole.
  std::array<double, 3> d{9.0, 9.0, 9.0};
  EXPECT_EQ(GetParam().read(d), GetParam().found);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(d[i], GetParam().dip[i]) << i;
  // The missing-file case uses the bare name "control"; the read must not create it.
  EXPECT_FALSE(std::filesystem::exists("control"));
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, DipoleReaders, ::testing::ValuesIn(dip_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Such an excited-state output ends the slave with exit code 1 and this message on stderr rather
// than returning values.
TEST_F(SlaveTest, ExcitedStateDipoleOfTheModifiedDavidsonMethodStops) {
  std::array<double, 3> d{};
  EXPECT_EXIT(
      {
        to_stderr();
        getexdip(d, out("turbomole/egrad.modified"));
      },
      ::testing::ExitedWithCode(1), "modified davidson output not yet supported");
}

// ---- polarizabilities ----------------------------------------------------------------------------

struct pol_case {
  const char* name;
  std::function<int(std::span<double>)> read;
  // Both the frequency count set in ints.ipol and the count each reader must return.
  int ipol;
  // Written to rname.omeg[0]; only the Gaussian frequency case uses a nonzero value, 0.072.
  double omeg1;
  // One 8-slot set per frequency; the first six slots follow xx xy xz yy yz zz, the last two are 0
  // for readers that leave them unfilled.
  std::vector<std::array<double, 8>> sets;
};

// Values for set f of the Turbomole fixtures: 10 f plus the index pair, for example f = 2 gives
// 20.11 through 20.33, then 20.77 and 20.88.
std::array<double, 8> tm_set(int f) {
  const double b = 10.0 * f;
  return {b + 0.11, b + 0.12, b + 0.13, b + 0.22, b + 0.23, b + 0.33, b + 0.77, b + 0.88};
}

// Each layout's expected sets; the ADF and Gaussian rows show reordered or triangular input mapped
// into the same slot order.
const pol_case pol_cases[] = {
    {"turbomole_current", [](std::span<double> p) { return getpol(p, out("turbomole/pol.out.current")); }, 2, 0.0,
     {tm_set(1), tm_set(2)}},
    {"turbomole_old", [](std::span<double> p) { return getpol(p, out("turbomole/pol.out.old")); }, 2, 0.0,
     {{10.01, 10.02, 10.03, 10.04, 10.05, 10.06, 10.07, 10.08}, {20.01, 20.02, 20.03, 20.04, 20.05, 20.06, 20.07, 20.08}}},
    // word 7 in the first row of a block, word 3 below; yx, zx and zy (99) are passed over
    {"dalton_response_table", [](std::span<double> p) { return gdalpol(p, out("dalton/cc.out")); }, 2, 0.0,
     {{9.1, 0.01, 0.02, 8.2, 0.03, 7.3, 0, 0}, {9.2, 0.11, 0.12, 8.3, 0.13, 7.4, 0, 0}}},
    {"dalton_static", [](std::span<double> p) { return gdalpolscf(p, out("dalton/scf.out")); }, 1, 0.0,
     {{9.123456, 0.01, 0.02, 8.234567, 0.03, 7.345678, 8.234567, 1.54321}}},
    {"dalton_static_from_a_frequency_block", [](std::span<double> p) { return gdalpolscf(p, out("dalton/scf_freq.out")); },
     1, 0.0, {{9.1, 0.01, 0.02, 8.2, 0.03, 7.3, 0, 0}}},
    {"dalton_frequencies", [](std::span<double> p) { return gdalpolscf(p, out("dalton/scf_freq.out")); }, 3, 0.0,
     {{9.1, 0.01, 0.02, 8.2, 0.03, 7.3, 0, 0}, {9.2, 0.11, 0.12, 8.3, 0.13, 7.4, 0, 0},
      {9.3, 0.21, 0.22, 8.4, 0.23, 7.5, 0, 0}}},
    {"dalton_tdhf", [](std::span<double> p) { return gdalpoltdhf(p, out("dalton/tdhf.out")); }, 2, 0.0,
     {{9.1, 0.01, 0.02, 8.2, 0.03, 7.3, 0, 0}, {9.2, 0.11, 0.12, 8.3, 0.13, 7.4, 0, 0}}},
    // the first set lists the axes Z, X, Y
    {"adf_axis_order", [](std::span<double> p) { return gadfpol(p, out("adf/adf.out"), dc::logu()); }, 2, 0.0,
     {{9.0, 0.3, 0.2, 8.0, 0.1, 7.0, 0, 0}, {9.1, 0.01, 0.02, 8.1, 0.03, 7.1, 0, 0}}},
    // lower triangle rows, D exponents; "Exact polarizability" is ignored
    {"gaussian_frequencies", [](std::span<double> p) { return ggausspol(p, out("gaussian/polar.log.freq"), dc::logu()); },
     2, 0.072, {{9.2, 0.11, 0.12, 8.3, 0.13, 7.4, 0, 0}, {9.3, 0.21, 0.22, 8.4, 0.23, 7.5, 0, 0}}},
    // static: the last "Exact polarizability" line, printed xx xy yy xz yz zz
    {"gaussian_static", [](std::span<double> p) { return ggausspol(p, out("gaussian/polar.log.static"), dc::logu()); },
     1, 0.0, {{9.123, 0.012, 0.023, 8.234, 0.034, 7.345, 0, 0}}},
};

class PolReaders : public SlaveTest, public ::testing::WithParamInterface<pol_case> {};

TEST_P(PolReaders, FillEverySet) {
  const pol_case& c = GetParam();
  // The reader checks the sets it finds against this count.
  ints.ipol = c.ipol;
  rname.omeg[0] = c.omeg1;
  // Ten sets of 8 filled with 5.0, so untouched slots remain recognisable.
  std::vector<double> pol(80, 5.0);
  // A reader returns the number of sets found, which must equal ipol for these fixtures.
  EXPECT_EQ(c.read(pol), c.ipol);
  for (std::size_t j = 0; j < c.sets.size(); ++j) {
    // Set j starts at slot 8 j; the message names set and slot from 1.
    for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(pol[8 * j + k], c.sets[j][k]) << "set " << j + 1 << " slot " << k + 1;
  }
  // pol[8 * ipol] is the first slot of set ipol + 1; for ipol 2 that is pol[16], which must still
  // be 5.0.
  EXPECT_EQ(pol[8 * c.ipol], 5.0);  // sets beyond ipol are not touched
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, PolReaders, ::testing::ValuesIn(pol_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct mismatch_case {
  const char* name;
  std::function<void(std::span<double>)> read;
  int ipol;
  // A regex for stderr; "(.|\n)*" lets the match span the log lines printed before the stop
  // message.
  const char* text;
};

// Each row gives a count that does not match the fixture, or a fixture lacking the table, so the
// reader must stop.
const mismatch_case mismatch_cases[] = {
    {"escf_one_set_short", [](std::span<double> p) { getpol(p, out("turbomole/pol.out.current")); }, 3,
     "No. of pol. sets found: +2(.|\n)*jomeg=/=ipol in getpol"},
    {"escf_without_header", [](std::span<double> p) { getpol(p, out("dalton/scf.out")); }, 1,
     "found: +0(.|\n)*maybe escf did not converge(.|\n)*jomeg=/=ipol in getpol"},
    {"dalton_without_table", [](std::span<double> p) { gdalpol(p, out("dalton/scf.out")); }, 2, "jomeg=/=ipol in getpol"},
    {"dalton_too_many_sets", [](std::span<double> p) { gdalpoltdhf(p, out("dalton/tdhf.out")); }, 1,
     "jomeg > ipol in getpoltdhf"},
    {"dalton_too_few_sets", [](std::span<double> p) { gdalpoltdhf(p, out("dalton/tdhf.out")); }, 3,
     "jomeg=/=ipol in getpoltdhf"},
    {"adf_too_few_sets", [](std::span<double> p) { gadfpol(p, out("adf/adf.out"), dc::logu()); }, 3,
     "jomeg=/=ipol in gadfpol"},
    {"adf_without_calculation", [](std::span<double> p) { gadfpol(p, out("adf/adf.out.bond"), dc::logu()); }, 1,
     "jomeg=/=ipol in gadfpol"},
};

class PolCountChecks : public SlaveTest, public ::testing::WithParamInterface<mismatch_case> {};

TEST_P(PolCountChecks, EndTheSlave) {
  const mismatch_case& c = GetParam();
  ints.ipol = c.ipol;
  // The contents do not matter; each case ends in the death test before results are compared.
  std::vector<double> pol(80);
  // log_to_stderr runs inside the child so the earlier log lines reach the regex too.
  EXPECT_EXIT(
      {
        log_to_stderr();
        c.read(pol);
      },
      ::testing::ExitedWithCode(1), c.text);
}

INSTANTIATE_TEST_SUITE_P(EveryReader, PolCountChecks, ::testing::ValuesIn(mismatch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- optical-activity tensors ---------------------------------------------------------------------

// G' element (a, b) of set f as the fixtures print it.
double g_elem(double base, int a, int b, int f) { return base + a + b / 10.0 + f / 100.0; }

TEST_F(SlaveTest, EscfTensorsTakeTheLinesByPosition) {
  // 1002 asks for two frequency sets, as the 1003 and 1011 lines below show by their counts.
  ints.ipol = 1002;
  // aten starts at 7.0 so the zeroes checked below prove the reader cleared the A tensor it did
  // not read.
  std::vector<double> pol(80), glao(90), gao(90), aten(270, 7.0);
  // The reader returns a separate set count for each tensor kind.
  const vroa_sets_rec n = gettmvroa(pol, glao, gao, aten, out("turbomole/pol.out.vroa"));
  EXPECT_EQ(n.pol, 2);
  EXPECT_EQ(n.gtenlao, 2);
  EXPECT_EQ(n.gtenao, 2);
  EXPECT_EQ(n.aten, 0);
  for (int f = 1; f <= 2; ++f) {
    for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(pol[8 * (f - 1) + k], tm_set(f)[k]) << f << " " << k;
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) {
        // Nine values per set, row-major: for f = 2, a = 1, b = 3 the slot is 9 + 0 + 2 = 11.
        const int k = 9 * (f - 1) + 3 * (a - 1) + b - 1;
        EXPECT_DOUBLE_EQ(glao[k], g_elem(300, a, b, f)) << f << a << b;
        EXPECT_DOUBLE_EQ(gao[k], g_elem(200, a, b, f)) << f << a << b;
      }
    }
  }
  // The first 54 slots are two sets of 27; all must be 0 although this output has no A tensor.
  for (int k = 0; k < 54; ++k) EXPECT_EQ(aten[k], 0.0);
  EXPECT_NE(log().find("VROA not implemented for this version!"), std::string::npos);
  ints.ipol = 1003;  // fewer sets than frequencies: returned for the driver's check
  // The reader still returns its count of 2 rather than stopping; the comparison with the request
  // is left to the driver.
  EXPECT_EQ(gettmvroa(pol, glao, gao, aten, out("turbomole/pol.out.vroa")).pol, 2);
}

TEST_F(SlaveTest, DaltonTensorsFollowTheirBlocks) {
  ints.ipol = 1002;
  // gao starts at 5.0 so the unprinted row of set 2 must read 0.0, proving the reader cleared it.
  std::vector<double> pol(80), glao(90), gao(90, 5.0), aten(270);
  const vroa_sets_rec n = gdalvroascf(pol, glao, gao, aten, out("dalton/vroa.out"));
  EXPECT_EQ(n.pol, 2);
  EXPECT_EQ(n.gtenlao, 2);
  EXPECT_EQ(n.gtenao, 2);
  EXPECT_EQ(n.aten, 2);
  // the A tensor: rows 1-3 of columns 1-4, of columns 5-8, then column 9
  int row[27], col[27];
  // Slots 0-11 hold rows 1-3 of columns 1-4, four per row: slot 5 is row 2, column 2.
  for (int k = 0; k < 12; ++k) row[k] = k / 4 + 1, col[k] = k % 4 + 1;
  // Slots 12-23 are the same rows for columns 5-8: slot 13 is row 1, column 6.
  for (int k = 12; k < 24; ++k) row[k] = (k - 12) / 4 + 1, col[k] = (k - 12) % 4 + 5;
  // Slots 24-26 are column 9 of rows 1, 2 and 3.
  for (int k = 24; k < 27; ++k) row[k] = k - 23, col[k] = 9;
  // The six upper-triangle index pairs behind pol slots 1 to 6, so pol slot 4 (k = 3) is element
  // (2, 2).
  const int pa[6] = {1, 1, 1, 2, 2, 3}, pb[6] = {1, 2, 3, 2, 3, 3};
  for (int f = 1; f <= 2; ++f) {
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(pol[8 * (f - 1) + k], g_elem(100, pa[k], pb[k], f)) << f << " " << k;
    // This reader leaves slots 7 and 8 of each polarizability set at 0.
    EXPECT_EQ(pol[8 * (f - 1) + 6], 0.0);
    EXPECT_EQ(pol[8 * (f - 1) + 7], 0.0);
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) {
        const int k = 9 * (f - 1) + 3 * (a - 1) + b - 1;
        EXPECT_DOUBLE_EQ(glao[k], g_elem(300, a, b, f));
        // row 2 of the non-London tensor of set 2 is not printed
        EXPECT_DOUBLE_EQ(gao[k], f == 2 && a == 2 ? 0.0 : g_elem(200, a, b, f)) << f << a << b;
      }
    }
    for (int k = 0; k < 27; ++k) {
      // For example row 2, column 6 of set 1 is 400 + 2 + 0.06 + 0.001 = 402.061.
      EXPECT_DOUBLE_EQ(aten[27 * (f - 1) + k], 400 + row[k] + col[k] / 100.0 + f / 1000.0) << f << " " << k;
    }
  }
}

TEST_F(SlaveTest, TensorPassesWithoutASetStop) {
  // 1000 asks for no frequency sets.
  ints.ipol = 1000;
  std::vector<double> pol(80), glao(90), gao(90), aten(270);
  // A Turbomole output without G or A tensors finds 0 sets and must stop with the count in the
  // log.
  EXPECT_EXIT(
      {
        log_to_stderr();
        gettmvroa(pol, glao, gao, aten, out("turbomole/pol.out.old"));
      },
      ::testing::ExitedWithCode(1), "G/A sets found:    +0(.|\n)*jomeg=/=ipoldum in gettmvroa");
  // A Dalton output without the tensor blocks stops as well, after the convergence hint.
  EXPECT_EXIT(
      {
        log_to_stderr();
        gdalvroascf(pol, glao, gao, aten, out("dalton/scf.out"));
      },
      ::testing::ExitedWithCode(1), "maybe dalton did not converge(.|\n)*jomeg=/=ipoldum in gdalvroascf");
  // 1011 asks for 11 sets, one more than the 10-set record holds, so the reader refuses before
  // reading.
  ints.ipol = 1011;
  EXPECT_EXIT((to_stderr(), gettmvroa(pol, glao, gao, aten, out("turbomole/pol.out.vroa"))),
              ::testing::ExitedWithCode(1), "gettmvroa: 11 frequency sets asked for, the record holds 10");
}


// ---- an output that exists but cannot be read ----------------------------------------------------

// The buffers a reader is handed, each value 99 before the call.
struct reader_buffers {
  double energy = 99.0;
  // Sizes follow the ten-set record: 9 gradient values, 80 polarizability (10 of 8), 90 per G
  // tensor (10 of 9), 270 for A (10 of 27).
  std::vector<double> grad = std::vector<double>(9, 99.0);
  std::array<double, 3> dip{99.0, 99.0, 99.0};
  std::vector<double> pol = std::vector<double>(80, 99.0), glao = std::vector<double>(90, 99.0),
                      gao = std::vector<double>(90, 99.0), aten = std::vector<double>(270, 99.0);
};

// Flags of this test for which buffers a reader clears, separate from the q_ bits the readers
// report.
enum cleared : unsigned { c_energy = 1, c_grad = 2, c_dip = 4, c_pol = 8, c_tensors = 16 };

struct unreadable_case {
  const char* name;
  std::function<int(reader_buffers&, const std::string&)> read;  // what the reader reports found
  unsigned zeroed;                                                 // the results it clears first
  std::string log;                                                 // "@" stands for the file name
};

// Folds the four tensor counts into one int so tensor readers fit the table's signature; it is 0
// only when every count is 0.
int sets(const vroa_sets_rec& v) { return v.pol + v.gtenlao + v.gtenao + v.aten; }
// Lets gtest print a parameter by its name instead of dumping the raw bytes of the struct.
void PrintTo(const unreadable_case& c, std::ostream* os) { *os << c.name; }

// Each reader with the buffers it clears and the exact log it writes when its file cannot be read;
// an empty log means it writes nothing.
const unreadable_case unreadable_cases[] = {
    {"getgrad", [](reader_buffers& b, const std::string& f) { return int(getgrad(3, b.energy, b.grad, f)); },
     c_energy | c_grad, ""},
    {"gdalgrad", [](reader_buffers& b, const std::string& f) { return int(gdalgrad(3, b.energy, b.grad, f)); },
     c_energy | c_grad, ""},
    {"gdalgradscf", [](reader_buffers& b, const std::string& f) { return int(gdalgradscf(3, b.energy, b.grad, f)); },
     c_energy | c_grad, ""},
    {"gadfgrad", [](reader_buffers& b, const std::string& f) { return int(gadfgrad(3, b.grad, f)); }, c_grad,
     " gadfgrad: reading gradient from file @\n"},
    // the energy is logged whether or not the file was read
    {"gadfenergy", [](reader_buffers& b, const std::string& f) { return int(gadfenergy(f, b.energy)); }, c_energy,
     "  * gadfenergy: trying to read energy from @\n  * gadfenergy: escf =    0.0000000000000000     \n"},
    {"ggaussgrad",
     [](reader_buffers& b, const std::string& f) { return int(ggaussgrad(3, b.energy, b.dip, b.grad, f)); },
     c_energy | c_grad | c_dip,
     "  * ggaussgrad: trying to read gradients, dipoles \n                and energies from file @\n"
     "  * ggaussgrad: cannot read @\n"},
    {"gmolpgrad",
     [](reader_buffers& b, const std::string& f) { return int(gmolpgrad(3, b.energy, b.dip, b.grad, f)); },
     c_energy | c_grad | c_dip,
     "  * gmolpgrad: trying to read gradients, dipoles \n                and energies from file @\n"
     "  * gmolpgrad: cannot read @\n"},
    {"gadfmmgrad", [](reader_buffers& b, const std::string& f) { return int(gadfmmgrad(3, 0, b.grad, f)); }, c_grad,
     " gadfmmgrad: reading gradient from file @\n"},
    {"getdip", [](reader_buffers& b, const std::string& f) { return int(getdip(b.dip, f)); }, c_dip, ""},
    {"getdipmp2", [](reader_buffers& b, const std::string& f) { return int(getdipmp2(b.dip, f)); }, c_dip,
     " getdipmp2: reading mp2 dipole moments\n            from @\n"},
    {"getdipcc2", [](reader_buffers& b, const std::string& f) { return int(getdipcc2(b.dip, f)); }, c_dip,
     " getdipcc2: reading cc2 dipole moments\n            from @\n"},
    {"getexdip", [](reader_buffers& b, const std::string& f) { return int(getexdip(b.dip, f)); }, c_dip,
     " ** getexen: trying to read ex. state dipoles from:\n @\n"},
    {"gdaldip", [](reader_buffers& b, const std::string& f) { return int(gdaldip(b.dip, f)); }, c_dip, ""},
    {"gdaldipscf", [](reader_buffers& b, const std::string& f) { return int(gdaldipscf(b.dip, f)); }, c_dip, ""},
    {"gadfdip2", [](reader_buffers& b, const std::string& f) { return int(gadfdip2(b.dip, f)); }, c_dip,
     " gadfdip2: reading dipole moment from @\n"},
    {"gadfdip", [](reader_buffers& b, const std::string& f) { return int(gadfdip(b.dip, f, dc::logu())); }, c_dip, ""},
    {"getpol", [](reader_buffers& b, const std::string& f) { return getpol(b.pol, f); }, c_pol, ""},
    {"gdalpol", [](reader_buffers& b, const std::string& f) { return gdalpol(b.pol, f); }, c_pol, ""},
    {"gdalpolscf", [](reader_buffers& b, const std::string& f) { return gdalpolscf(b.pol, f); }, c_pol, ""},
    {"gdalpoltdhf", [](reader_buffers& b, const std::string& f) { return gdalpoltdhf(b.pol, f); }, c_pol, ""},
    {"gadfpol", [](reader_buffers& b, const std::string& f) { return gadfpol(b.pol, f, dc::logu()); }, c_pol, ""},
    {"ggausspol", [](reader_buffers& b, const std::string& f) { return ggausspol(b.pol, f, dc::logu()); }, c_pol,
     " STATIC =  F\n"},
    {"gettmvroa",
     [](reader_buffers& b, const std::string& f) { return sets(gettmvroa(b.pol, b.glao, b.gao, b.aten, f)); },
     c_pol | c_tensors, ""},
    {"gdalvroascf",
     [](reader_buffers& b, const std::string& f) { return sets(gdalvroascf(b.pol, b.glao, b.gao, b.aten, f)); },
     c_pol | c_tensors, ""},
};

class UnreadableOutputs : public SlaveTest, public ::testing::WithParamInterface<unreadable_case> {};

// A directory in the place of the output: the reader clears its results,
// writes only the lines it writes before opening a file (and its "cannot
// read" line), finds nothing and leaves the sets beyond its count alone.
TEST_P(UnreadableOutputs, GiveZeroResultsAndOnlyTheirOpeningLines) {
  const unreadable_case& c = GetParam();
  // Tensor readers count their sets in the request above 1000, so they get 1002 where the others
  // get 2.
  const bool tensors = (c.zeroed & c_tensors) != 0;
  ints.calcno = 1;
  ints.ipol = tensors ? 1002 : 2;  // two sets
  // A nonzero first frequency; ggausspol logs " STATIC =  F" from it before trying the file.
  rname.omeg[0] = 0.05;
  const std::string file = path("out.1");
  // A directory exists at the path but cannot be read as an output, which is the case under test.
  std::filesystem::create_directory(file);
  reader_buffers b;
  // Every reader must report nothing found: a zero mask, zero sets or the sum from sets() equal to
  // 0.
  EXPECT_EQ(c.read(b, file), 0);
  std::string want = c.log;
  // Each "@" in the expected log becomes the actual path, since the path differs from run to run.
  for (auto at = want.find('@'); at != std::string::npos; at = want.find('@')) want.replace(at, 1, file);
  // The whole log must match, so any extra line a reader writes fails the case.
  EXPECT_EQ(log(), want);
  // Slots below n must be 0 when the reader clears that buffer, everything else must keep its 99.
  auto check = [&](const std::vector<double>& v, std::size_t n, bool zeroed, const char* what) {
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], zeroed && i < n ? 0.0 : 99.0) << what << " " << i;
  };
  EXPECT_EQ(b.energy, (c.zeroed & c_energy) ? 0.0 : 99.0);
  check(b.grad, 9, (c.zeroed & c_grad) != 0, "grad");
  // Copies the dipole into a temporary vector so the same check applies.
  check({b.dip.begin(), b.dip.end()}, 3, (c.zeroed & c_dip) != 0, "dip");
  // 16 is two sets of 8; set 3 and beyond must stay 99.
  check(b.pol, 16, (c.zeroed & c_pol) != 0, "pol");
  // 18 is two G tensors of 9.
  check(b.glao, 18, tensors, "gtenlao");
  check(b.gao, 18, tensors, "gtenao");
  // 54 is two A tensors of 27.
  check(b.aten, 54, tensors, "aten");
}

INSTANTIATE_TEST_SUITE_P(EveryReader, UnreadableOutputs, ::testing::ValuesIn(unreadable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvk::test
