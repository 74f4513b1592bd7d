// Turbomole files of a slave: the facts of control, the open-shell rewrite
// of control and the orbital files and the restore of the untouched copies,
// the readers of data groups and outputs, and the basis reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "dc/slave/gettm.h"
#include "dc/slave/rbas.h"
#include "dc/slave/tm_input.h"
#include "foundation/qvk_format.h"
#include "tests/dc/slave/slave_test_util.h"
#include "tests/support/memory_cap.h"
#include "tests/support/streams.h"

namespace qvk::test {
namespace {

using namespace qvk::dc;

TEST_F(SlaveTest, ControlFacts) {
  struct row {
    std::string text;
    int nexc, exspin, uhf, natoms;
  };
  const row rows[] = {
      {"$title\n$scfmo file=mos\n$end\n", 0, 0, 0, 7},  // natoms unchanged without a line
      {"$soes\n a1   3\n$scfinstab rpas\n$uhfmo_alpha file=alpha\n   natoms=3\n$end\n", 3, 1, 1, 3},
      {"$scfinstab cist\n$end\n", 0, 3, 0, 7},
      {"$scfinstab ucis\n$end\n", 0, 0, 0, 7},
      {"$soes\n a1   x\n$uhf\n   natoms=3\n", 0, 0, 0, 7},  // the scan ends at the bad count
      {"$coord    natoms=        3\n", 0, 0, 0, 0},         // no number in the first 20 columns
      {"$scfinstab ciss\n$scfinstab rpat\n", 0, 3, 0, 7},  // the later line wins
  };
  for (const row& r : rows) {
    write("control", r.text);
    int nexc = -1, exspin = -1, uhf = -1, natoms = 7;
    rcontrol("control", nexc, exspin, uhf, natoms);
    EXPECT_EQ(nexc, r.nexc) << r.text;
    EXPECT_EQ(exspin, r.exspin) << r.text;
    EXPECT_EQ(uhf, r.uhf) << r.text;
    EXPECT_EQ(natoms, r.natoms) << r.text;
  }
  int nexc = 5, exspin = 5, uhf = 5, natoms = 7;
  rcontrol("missing", nexc, exspin, uhf, natoms);
  EXPECT_EQ(nexc + exspin + uhf, 0);
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

// Alpha then beta equals beta of the original; the restored files equal
// the originals byte for byte.
TEST_F(SlaveTest, OpenShellRewriteAndRestore) {
  for (const char* f : {"control", "alpha", "beta"}) put(std::string("turbomole_uhf/") + f, f);
  const std::string control = slurp("control"), alpha = slurp("alpha"), beta = slurp("beta");
  tm_restore_inputs(dir_.string(), 1);  // first step: the untouched copies are made
  EXPECT_EQ(slurp("control.ori"), control);
  EXPECT_EQ(slurp("beta.ori"), beta);

  fudge_control("$alpha shells", dir_.string());
  EXPECT_EQ(slurp("control"), slurp(dc_data("turbomole_uhf/control.alpha")));
  EXPECT_EQ(slurp("control.bu"), control);
  fudge_control("$beta shells", dir_.string());
  const std::string both = slurp("control");
  fudge_mos(dir_.string(), "beta");
  EXPECT_EQ(slurp("mos"), slurp(dc_data("turbomole_uhf/mos.beta")));
  write("alpha", "$uhfmo_alpha  scfconv=7\n changed by the SCF program of the step\n$end\n");

  tm_restore_inputs(dir_.string(), 1);  // next step
  EXPECT_EQ(slurp("control"), control);
  EXPECT_EQ(slurp("alpha"), alpha);
  EXPECT_EQ(slurp("beta"), beta);
  fudge_control("$beta shells", dir_.string());
  EXPECT_EQ(slurp("control"), both);
  EXPECT_NE(both.find("$closed shells\n a       1-4                                    ( 2 )\n$end\n"), std::string::npos);

  std::filesystem::remove("alpha.ori");
  std::filesystem::remove("alpha");
  EXPECT_EXIT((to_stderr(), tm_restore_inputs(dir_.string(), 1)), ::testing::ExitedWithCode(1),
              "cannot keep an untouched copy of .*/alpha\n");
  tm_restore_inputs(dir_.string(), 0);  // closed shell: nothing to do
}

TEST_F(SlaveTest, RewriteWithoutTheKeyAndOccupationLines) {
  write("control", "$title\n$scfmo   file=mos\n$closed shells\n a  1-5   ( 2 )\n$end\n");
  fudge_control("$alpha shells", dir_.string());
  EXPECT_EQ(slurp("control"), "$title\n$scfmo    file=mos\n$closed shells\n$end\n");
  write("control", "$alpha shells\n a 1 ( 1 ) b 2 ( 1 )\n no occupation\n c 3 (\n$end\n");
  fudge_control("$alpha shells", dir_.string());
  EXPECT_EQ(slurp("control"),
            "$alpha shells\n a 1 ( 1 ) b 2 ( 1 )\n no occupation\n c 3 (\n$scfmo    file=mos\n$closed shells\n"
            " a 1 ( 2 ) b 2 ( 2 )\n no occupation\n c 3 ( 2\n$end\n");
  fudge_mos(dir_.string(), "gamma");  // no such file: logged, nothing written
  EXPECT_FALSE(std::filesystem::exists("mos"));
  EXPECT_NE(log().find("fudge_mos: cannot open file " + path("gamma")), std::string::npos);
  std::filesystem::remove("control");
  fudge_control("$alpha shells", dir_.string());
  EXPECT_NE(log().find("fudge_control: difficulties copying file control"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("control"));
}

// A "$vibrational spectrum" line: label in columns 15-17, wavenumber in 26-34.
std::string vib_line(int i, const std::string& label, double wn) {
  std::string l = fwrite("(I6)", {i});
  l.pop_back();
  l.resize(14, ' ');
  l += label;
  l.resize(25, ' ');
  std::string w = fwrite("(F9.2)", {wn});
  w.pop_back();
  return l + w + "         0.00000      -      -";
}

TEST_F(SlaveTest, TurbomoleGroupReaders) {
  std::string text = "$title\n$vibrational spectrum\n#  mode  symmetry  wave number\n#          cm**(-1)\n";
  const double wn[9] = {0, 0, 0, 0, 0, 0, 1647.85, 3722.16, 3827.03};
  for (int i = 0; i < 9; ++i) text += vib_line(i + 1, i < 6 ? "   " : (i == 8 ? "b2 " : "a1 "), wn[i]) + "\n";
  write("control", text + "$end\n");
  std::vector<double> w(9, -1.0);
  getfrtm("control", 3, w);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(w[i], wn[i]) << i;
  std::vector<std::string> labels;
  getirrtm("control", 3, labels);
  EXPECT_EQ(labels[8], "b2  ");
  EXPECT_EQ(labels[6], "a1  ");
  EXPECT_NE(log().find("  a1   1647.85"), std::string::npos);
  // eight vibration lines and "$end": the end line is read as the ninth
  write("control", text.substr(0, text.rfind(vib_line(9, "b2 ", 3827.03))) + "$end\n");
  getfrtm("control", 3, w);
  EXPECT_EQ(w[8], 0.0);
  write("control", text.substr(0, text.rfind(vib_line(9, "b2 ", 3827.03))));
  EXPECT_EXIT((to_stderr(), getfrtm("control", 3, w)), ::testing::ExitedWithCode(1),
              "getfrtm: error while reading file control");  // the file ends first

  // a 9 x 9 matrix: rows of five and four values
  std::string m = "$hessian (projected)\n";
  for (int i = 1; i <= 9; ++i) {
    for (int j0 = 1; j0 <= 9; j0 += 5) {
      std::vector<fitem> items{i, (j0 + 4) / 5};
      for (int j = j0; j <= std::min(9, j0 + 4); ++j) items.emplace_back(i + j / 100.0);
      m += fwrite("(i2,i3,5f15.10)", items);
    }
  }
  write("hessian", m + "$end\n");
  dmatrix h;
  gethesstm("hessian", 3, h);
  EXPECT_DOUBLE_EQ(h(4, 7), 4.07);
  EXPECT_DOUBLE_EQ(h(9, 9), 9.09);
  write("hessian", "$hessian (projected)\n 1 1   0.1\n");
  gethesstm("hessian", 3, h);  // a failure is logged, the process goes on
  EXPECT_NE(log().find("** gethesstm: error while reading file:hessian"), std::string::npos);
  EXPECT_EXIT((to_stderr(), getnctm("hessian", 3, h)), ::testing::ExitedWithCode(1),
              "getnctm: error while reading file hessian");

  write("gradient", "$grad\n  cycle =  1  SCF energy = -76.1\n  cycle =  2  SCF energy = -76.2\n"
                    "  cycle =  3  SCF energy = -76.3 |dE/dxyz| = 0.001\n$end\n");
  double e = 0.0;
  getescf("gradient", e);
  EXPECT_DOUBLE_EQ(e, -76.3);
  write("energy", std::string(" ") + "|  total energy      =" + std::string(26, ' ') + "1234567890123  |\n");
  e = 1.0;
  getonlye("energy", e);
  EXPECT_DOUBLE_EQ(e, 1234567890.0);  // columns 40-59
  e = 1.0;
  getonlye("gradient", e);
  EXPECT_EQ(e, 1.0);
}

TEST_F(SlaveTest, TurbomoleBasisSets) {
  put("turbomole_uhf/basis", "basis");
  tm_basis_rec b;
  b.mxbas = 2;
  b.mxl = 4;
  b.mxcon = 3;
  b.mxprim = 5;
  rbas(b, dir_.string());
  EXPECT_EQ(b.nbas, 2);
  EXPECT_EQ(b.ibc, (std::vector<int>{1, 8}));
  EXPECT_EQ(b.nlqz, (std::vector<int>{2, 3}));
  EXPECT_EQ(b.ncon(1, 1), 2);
  EXPECT_EQ(b.ncon(2, 1), 1);
  EXPECT_EQ(b.ncon(3, 2), 1);
  EXPECT_EQ(b.lqn(3, 2), 3);
  EXPECT_EQ(b.lqn(3, 1), 0);
  EXPECT_EQ(b.nprim(1, 1, 2), 5);
  EXPECT_DOUBLE_EQ(b.expo(2, 1, 1, 1), 1.9622572);
  EXPECT_DOUBLE_EQ(b.coef(1, 1, 1, 1), 0.019682158);
  EXPECT_DOUBLE_EQ(b.expo(3, 1, 2, 2), 1.0480920883);
  EXPECT_NE(log().find(" getbas| -># a comment among the contractions"), std::string::npos);

  tm_basis_rec small = b;
  small.mxprim = 4;  // the oxygen s contraction has five primitives
  EXPECT_EXIT((to_stderr(), rbas(small, dir_.string())), ::testing::ExitedWithCode(1),
              "getbas: the header announces 5 primitives, more than the 4 of a contraction \\(.*/basis, line 17\\)");
  write("basis", "$basis\n*\nh test\n*\n  1  d\n 1.0 1.0\n  1  p\n 1.0 1.0\n*\n$end\n");
  EXPECT_EXIT(
      {
        set_unit(43, nullptr);
        set_unit(6, nullptr);
        to_stderr();
        rbas(b, dir_.string());
      },
      ::testing::ExitedWithCode(1), "Sort basis functions in ascending order of l-quantum numbers");
  std::filesystem::remove("basis");
  EXPECT_EXIT((to_stderr(), rbas(b, dir_.string())), ::testing::ExitedWithCode(1), "file .*/basis does not exist");
}

// A primitive count is held against the arrays the caller sized and the
// lines left in the file; a refusal names the file and the line of the
// header.  The largest count both allow is read whole.
TEST_F(SlaveTest, BasisPrimitiveCounts) {
  auto basis_with = [](const std::string& count, int primitives) {
    std::string text = "$basis\n*\nh test\n*\n" + count + "  s\n";  // the header is line 5
    for (int p = 1; p <= primitives; ++p) text += "  " + std::to_string(p) + ".0  0.5\n";
    return text + "*\n$end\n";
  };
  tm_basis_rec dims;
  dims.mxbas = 1;
  dims.mxl = 1;
  dims.mxcon = 1;
  struct row {
    std::string text;
    int mxprim;
    const char* message;
  };
  const row rows[] = {
      {basis_with("   " + std::string(20, '9'), 2), 5,
       "announces 99999999999999999999 primitives, more than the 5 of a contraction \\(.*/basis, line 5\\)"},
      {basis_with("   6", 2), 50, "announces 6 primitives, but only 4 lines follow it \\(.*/basis, line 5\\)"},
      {basis_with("   4", 2), 5, "cannot read a primitive of basis set 1 \\(.*/basis, line 8\\)"},
  };
  for (const row& r : rows) {
    write("basis", r.text);
    tm_basis_rec b = dims;
    b.mxprim = r.mxprim;
    EXPECT_EXIT(
        {
          log_to_stderr();
          cap_memory();
          rbas(b, dir_.string());
        },
        ::testing::ExitedWithCode(1), r.message)
        << r.text;
  }
  write("basis", basis_with("   5", 5));
  tm_basis_rec b = dims;
  b.mxprim = 5;
  rbas(b, dir_.string());
  EXPECT_EQ(b.nprim(1, 1, 1), 5);
  EXPECT_DOUBLE_EQ(b.expo(5, 1, 1, 1), 5.0);
  EXPECT_DOUBLE_EQ(b.coef(5, 1, 1, 1), 0.5);
}

}  // namespace
}  // namespace qvk::test
