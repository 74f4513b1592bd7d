// The fixed layouts the analysis program writes itself: the wavenumber
// table of the report against a gfortran program with the same edit
// descriptors, and the frame of the banner and the modification line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/qvk_main.h"
#include "support/fortran_oracle.h"

namespace qvk {
namespace {

// Splits at newlines with getline, so a final newline adds no empty element while a blank line
// inside the text does; the banner check counts on this for its leading and trailing empty lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The wavenumber table in its Fortran layout, printed by gfortran.
const char* preig_fortran = R"F(
program oracle
  implicit none
  real(8) :: w(13)
  integer :: cases(5), k
  w = (/ 1629.2912906d0, -35.25d0, 3730.982479d0, 0.0d0, 4493.0658816d0, 12.3456d0, &
         1234567.5d0, 200.9338941d0, -0.0004d0, 99.9995d0, 3897.923121d0, 4596.89775d0, 1.0d0 /)
  cases = (/ 0, 1, 6, 7, 13 /)
  do k = 1, 5
    write(6,'(a)') '@@case'
    call preig(cases(k), w)
  end do
contains
  subroutine preig(n, w)
    integer, intent(in) :: n
    real(8), intent(in) :: w(*)
    integer :: nb, r, b, c, j
    write(6,'(/,10x,a)') 'eigenvalues  in  cm^-1'
    nb = n / 6
    r = n - 6 * nb
    do b = 1, nb
      c = 6 * (b - 1) + 1
      write(6,*)
      write(6,'('' ROOT NO.: '',2x,6(4x,i4,2x))') (j, j = c, c + 5)
      write(6,'('' EIGVAL. : '',2x,6f10.3)') (w(j), j = c, c + 5)
    end do
    if (nb == 0 .or. r >= 1) then
      c = 6 * nb + 1
      write(6,*)
      write(6,'('' ROOT NO.: '',2x,6(4x,i4,2x))') (j, j = c, c + r - 1)
      write(6,'('' EIGVAL. : '',2x,6f10.3)') (w(j), j = c, c + r - 1)
    end if
  end subroutine preig
end program oracle
)F";

// Each count runs through both writers: 0 gives the title and the two label lines without numbers,
// 6 exactly one full block, 7 a block and a remainder of one, and 13 two blocks and one. The
// values include negatives, zero and one too wide for f10.3, so the field formatting must match
// Fortran's in those cases too.
TEST(QvkLayout, WavenumberTableAsFortranWritesIt) {
  QVK_REQUIRE_GFORTRAN();
  const auto ref = test::run_fortran(preig_fortran);
  ASSERT_TRUE(ref.ok) << ref.diagnostics;
  // The Fortran program prints the marker before each case, so the split gives one expected text
  // per count, in the order of its cases array.
  const auto expected = test::split_cases(ref.output, "@@case");
  ASSERT_EQ(expected.size(), 5u);

  const std::vector<double> w{1629.2912906, -35.25,     3730.982479, 0.0,         4493.0658816, 12.3456, 1234567.5,
                              200.9338941,  -0.0004,    99.9995,     3897.923121, 4596.89775,   1.0};
  spectrum_t spectrum(w.size());
  for (std::size_t k = 0; k < w.size(); ++k) spectrum[k].wavenumber = w[k];
  // Same counts in the same order as that array, so expected[c] belongs to n[c].
  const int n[] = {0, 1, 6, 7, 13};
  for (int c = 0; c < 5; ++c) {
    std::ostringstream os;
    preig(os, n[c], spectrum, "eigenvalues  in  cm^-1");
    EXPECT_EQ(os.str(), expected[static_cast<std::size_t>(c)]) << "n = " << n[c];
  }
}

TEST(QvkLayout, BannerFrameAndModificationLine) {
  std::ostringstream os;
  print_header(os);
  const auto lines = lines_of(os.str());
  ASSERT_EQ(lines.size(), 24u);  // an empty line, 22 framed lines, an empty line
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines.back(), "");
  // A blank, a plus, 57 dashes and a plus make 60 characters, the width every framed line must
  // have.
  const std::string border = " +" + std::string(57, '-') + "+";
  EXPECT_EQ(lines[1], border);
  EXPECT_EQ(lines[22], border);
  for (std::size_t i = 2; i < 22; ++i) {
    ASSERT_EQ(lines[i].size(), 60u) << lines[i];
    EXPECT_EQ(lines[i].substr(0, 2), " |");
    EXPECT_EQ(lines[i].back(), '|');
    // centred: the blanks on the two sides differ by at most one
    const std::string inner = lines[i].substr(2, 57);
    const auto first = inner.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    // find_last_not_of indexes the 57-character inner text, so 56 minus it counts the trailing
    // blanks. For lines[3], Q V K spans index 26 to 30, which gives 26 blanks on each side.
    const auto right = 56 - inner.find_last_not_of(' ');
    EXPECT_TRUE(first == right || first + 1 == right) << lines[i];
  }
  EXPECT_EQ(lines[3], " |" + std::string(26, ' ') + "Q V K" + std::string(26, ' ') + "|");
  EXPECT_EQ(lines[5], " |" + std::string(18, ' ') + "VERSION: QVK V 4.0.0 " + std::string(18, ' ') + "|");
  EXPECT_EQ(lines[7], " |   A program package for numerical frequency analyses    |");
  EXPECT_EQ(lines[9], " |" + std::string(23, ' ') + "written by" + std::string(24, ' ') + "|");
  EXPECT_EQ(lines[20], " |                       2006 - 2007                       |");

  // An empty line, one line padded to the banner's 60 characters that begins with the fixed text,
  // and an empty line.
  std::ostringstream lm;
  last_mod(lm);
  const auto m = lines_of(lm.str());
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], "");
  EXPECT_EQ(m[1].size(), 60u);
  EXPECT_EQ(m[1].rfind(" Last modification: 14.01.07 (", 0), 0u);
  EXPECT_EQ(m[2], "");
}

}  // namespace
}  // namespace qvk
