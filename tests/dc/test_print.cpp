// Printed output of qvkdc: the matrix printer against gfortran running the
// same formats, the banner, the message box and the error exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "dc/dc_comm.h"
#include "dc/dc_print.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/dc_test_util.h"
#include "support/file_size_limit.h"
#include "support/fortran_oracle.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace {

using namespace qvk::dc;

// Our printer and a gfortran program with the same loop must give the same bytes. Each gives a
// heading line, the column numbers in blocks of four (j1 = min(nc, j0 + 3), so 5 columns give
// blocks 1-4 and 5) and a blank line. Then comes each row of the block in D16.8, unless all its
// values there compare equal to zero.
TEST(Prmat, BlocksOfFourColumnsAsFortranWritesThem) {
  QVK_REQUIRE_GFORTRAN();
  // 3 x 5, column by column; row 2 is zero in the first block only, -0.0 counts as zero.
  const double a[15] = {1.5, 0.0, -2.5e-7, 123456.789, -0.0, 0.5, -1.0, 0.0, 3.25e-3,
                        1.0e-12, 0.0, 7.0, 2.0, -3.0, 4.0e10};
  std::ostringstream ours;
  prmat(ours, a, 3, 5, "gradient");
  // With one row, the first three values of a (1.5, 0.0, -2.5e-7) form the matrix, which is d in
  // the Fortran source.
  prmat(ours, a, 1, 3, "dipole");
  const double zeros[4] = {0.0, -0.0, 0.0, 0.0};
  // Both rows are zero here (-0.0 equals 0.0), so only the heading, the column numbers and the
  // blank lines are printed, as for z = 0d0.
  prmat(ours, zeros, 2, 2, "zero");
  const std::string src = R"(
program p
  implicit none
  real(8) :: a(3,5), d(1,3), z(2,2)
  integer :: i, j, j0, j1
  a = reshape([1.5d0, 0d0, -2.5d-7, 123456.789d0, -0d0, 0.5d0, -1d0, 0d0, 3.25d-3, &
               1d-12, 0d0, 7d0, 2d0, -3d0, 4d10], [3,5])
  d(1,:) = [1.5d0, 0d0, -2.5d-7]
  z = 0d0
  call pr(a, 3, 5, 'gradient')
  call pr(d, 1, 3, 'dipole')
  call pr(z, 2, 2, 'zero')
contains
  subroutine pr(m, nr, nc, t)
    integer :: nr, nc
    real(8) :: m(nr, nc)
    character(*) :: t
    write(*,'(A,I5,A,I5,A,A)') '   prmat| [', nr, ' /', nc, '] : ', t
    do j0 = 1, nc, 4
      j1 = min(nc, j0 + 3)
      write(*,'(5X,4(6X,I4,6X))') (j, j = j0, j1)
      write(*,'(A)') ''
      do i = 1, nr
        if (all(m(i, j0:j1) == 0d0)) cycle
        write(*,'(1X,I4,4D16.8)') i, (m(i, j), j = j0, j1)
      end do
    end do
    write(*,'(A)') ''
  end subroutine
end program
)";
  const auto f = qvk::test::run_fortran(src);
  // A failed gfortran run stops the test and shows its diagnostics.
  ASSERT_TRUE(f.ok) << f.diagnostics;
  EXPECT_EQ(ours.str(), f.output);
}

TEST(Banner, MasterBanner) {
  std::ostringstream os;
  imaster(os);
  // The box is 57 characters wide inside; the name line fills it with 24 blanks, the 9 characters
  // of "Q V K D C" and 24 blanks.
  const std::string border = " +" + std::string(57, '-') + "+\n";
  const std::string empty = " |" + std::string(57, ' ') + "|\n";
  EXPECT_EQ(os.str(), "\n" + border + empty + " |                        Q V K D C                        |\n" + empty +
                          border + "\n VERSION: QVK V 4.0.0\n\n Last modification: 14.01.07" + std::string(32, ' ') +
                          "\n\nusing PVM parallelization\n\n");
}

TEST(Serror, BoxLayouts) {
  std::ostringstream os;
  // Level 0 gives a warning box, and "##" starts a new row. Each row is padded to the width of the
  // heading text "WARNING! from module x", 22 characters, so the star lines are 22 + 8 = 30 long.
  serror("x", 0, "a##bb", os);
  const std::string w30 = std::string(30, '*');
  EXPECT_EQ(os.str(), "\n " + w30 + "\n *** WARNING! from module x *** \n *** a" + std::string(21, ' ') +
                          " *** \n *** bb" + std::string(20, ' ') + " *** \n " + w30 + "\n\n");
  os.str("");
  serror("rwdalgeo", 1, "abc##", os);  // a message ending in "##": an empty last row
  const std::string w35 = std::string(35, '*');
  EXPECT_EQ(os.str(), "\n " + w35 + "\n *** ERROR!!! in module rwdalgeo *** \n *** abc" + std::string(24, ' ') +
                          " *** \n *** " + std::string(27, ' ') + " *** \n " + w35 + "\n\n");
  os.str("");
  // Level -1 gives a message box.
  serror("m", -1, "note", os);
  EXPECT_NE(os.str().find(" *** MESSAGE! from module m"), std::string::npos);
}

TEST(Serror, LongTextsAreCutWithAWarning) {
  qvk::test::unit_capture out(6);
  std::ostringstream box;
  testing::internal::CaptureStdout();
  // A module name of 51 letters is cut to 50, with a notice on standard output apart from the box.
  serror(std::string(51, 'r'), 4, std::string(500, 'm'), box);
  std::string notice = testing::internal::GetCapturedStdout();
  EXPECT_NE(notice.find("*** Module name truncated since too long ***"), std::string::npos);
  EXPECT_NE(box.str().find(" module " + std::string(50, 'r') + " "), std::string::npos);
  EXPECT_EQ(box.str().find(std::string(51, 'r')), std::string::npos);
  testing::internal::CaptureStdout();
  // 501 letters of text bring the text notice; the one-letter module name brings none.
  serror("r", 4, std::string(501, 'm'), box);
  notice = testing::internal::GetCapturedStdout();
  EXPECT_NE(notice.find("*** Error message is truncated since too long ***"), std::string::npos);
  EXPECT_EQ(notice.find("Module name"), std::string::npos);
}

// Level 2 prints the same box as level 1 and then ends the process with code 1; the box written to
// std::cout is matched on standard error after to_stderr.
TEST(Serror, WorkedFatalBoxEndsTheProcess) {
  EXPECT_EXIT(
      {
        qvk::test::to_stderr();
        serror("rwdalgeo", 2, "abc", std::cout);
      },
      ::testing::ExitedWithCode(1),
      "^\n \\*{35}\n \\*\\*\\* ERROR!!! in module rwdalgeo \\*\\*\\* \n \\*\\*\\* abc {24} \\*\\*\\* \n \\*{35}\n\n");
}

// errex writes its two lines to the log unit and to standard output, which dup2 sends to standard
// error where the death test reads them. The log then also gets a termcomm line carrying
// ints.mytid.
TEST(Errex, TwoLinesToTheLogAndToStandardOutputThenTermcomm) {
  const std::string log = std::string(testing::TempDir()) + "/dc_errex_fort41";
  EXPECT_EXIT(
      {
        qvk::test::fresh_process();
        dup2(2, 1);
        flags.logunit = 41;
        ints.mytid = 262146;
        ints.mastertid = no_parent;
        open_unit(41, log);
        errex("DCINPUT missing");
      },
      ::testing::ExitedWithCode(1),
      "   errex\\| program aborted due to error\\(s\\)\\.\n        \\| DCINPUT missing\n");
  EXPECT_EQ(qvk::test::slurp(log),
            "   errex| program aborted due to error(s).\n        | DCINPUT missing\n termcomm      262146\n");
}

// A log unit on a file takes empty texts (an empty view carries no
// pointer) between the others.
TEST(Units, EmptyTextsInALogFile) {
  const std::string log = std::string(testing::TempDir()) + "/dc_units_fort41";
  ASSERT_TRUE(open_unit(41, log));
  // The empty string_views and the empty string add nothing, so the file holds "ab\n" only.
  unit(41) << std::string_view{} << "a" << std::string_view{} << std::string() << "b\n" << std::string_view{};
  close_unit(41);
  EXPECT_EQ(qvk::test::slurp(log), "ab\n");
}

// A master's log that cannot be written (a file-size limit) is named once
// on standard output with the reason, takes no more lines, and is what
// unwritten() gives the end of the run.
TEST(Units, AMasterLogThatCannotBeWrittenIsNamedOnceAndTakesNoMoreLines) {
  // 1000 lines of 100 bytes (100,000 in all) overflow the 8192-byte limit. The regex is anchored
  // at both ends, so it allows the "cannot write" line just once, followed only by the unwritten()
  // report. Exit code 3 marks a log that could not be opened.
  const std::string log = std::string(testing::TempDir()) + "/dc_units_limited41";
  EXPECT_EXIT(
      {
        qvk::test::fresh_process();
        dup2(2, 1);
        ints.mytid = 262146;
        ints.mastertid = no_parent;
        qvk::test::limit_file_size(8192);
        if (!open_unit(41, log)) std::_Exit(3);
        for (int k = 0; k < 1000; ++k) unit(41) << std::string(99, 'l') << '\n' << std::flush;
        flush_units();
        std::cerr << "unwritten: " << unwritten().file << ": " << unwritten().reason << "\n";
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^ ######## cannot write " + log + ": File too large\nunwritten: " + log + ": File too large\n$");
  // The log keeps no more than the limit let through.
  EXPECT_LE(qvk::test::slurp(log).size(), 8192u);
  std::remove(log.c_str());
}

}  // namespace
