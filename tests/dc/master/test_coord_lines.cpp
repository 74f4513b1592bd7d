// The "$coord" lines of a Turbomole run (the first line of coord, and the
// "$coord" line of control) as the qvkdc master reads them at its start
// (the program itself, on a private PVM daemon, no node to work on) and as
// qvk and qvkdefine read them (the control and coord readers they share,
// run in a child): one verdict.  A line QVK does not follow stops the
// master before any step, with one line on standard error naming the file,
// the line, the word and what to write, the same words as qvk's reader; a
// line QVK follows gives both the water's three atoms.  The expected words
// are written out here.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dc/pvm_daemon.h"
#include "foundation/qvk_molecule.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_turbomole.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvk::test::slurp;
using qvk::test::write;

std::string host_name() {
  char h[256] = {0};
  gethostname(h, sizeof h - 1);
  return h;
}

// The water's atom lines, after the "$coord" line of coord.
const std::string atoms =
    "      0.0000000000000000      0.0000000000000000      0.2216648753802024      o\n"
    "      0.0000000000000000      1.4309006277739920     -0.8866595015208096      h\n"
    "      0.0000000000000000     -1.4309006277739920     -0.8866595015208096      h\n"
    "$end\n";

std::string unit_word(const std::string& w) {
  return "QVK reads the atoms of \"$coord\" in bohr and does not follow \"" + w +
         "\" on its line: write them in bohr and remove \"" + w + "\"";
}
std::string letter_case(const std::string& w) {
  return "QVK follows the data group \"$coord\" in lower case only, not \"" + w + "\": write \"$coord\"";
}

struct line_case {
  const char* what;
  std::string control_line;  // the "$coord" line of control (line 2)
  std::string coord_first;   // the first line of coord
  std::string where;         // "": followed; else the file and line refused ("coord, line 1")
  std::string fault;         // the words after it
};

const std::string usual = "$coord    file=coord";

const line_case cases[] = {
    {"the usual lines", usual, "$coord", "", ""},
    {"blanks behind $coord", usual, "$coord   ", "", ""},
    {"a carriage return (a file from Windows)", usual + "\r", "$coord\r", "", ""},
    {"natoms= on coord's line, after a tab", usual, "$coord\tnatoms=3", "", ""},
    {"file= then natoms= in control", "$coord file=coord natoms=3", "$coord", "", ""},
    {"natoms= then file= in control", "$coord natoms=3 file=coord", "$coord", "", ""},
    {"natoms= and blanks, tabs in control", "$coord\tnatoms=   3\tfile=coord  ", "$coord", "", ""},
    {"angs in coord", usual, "$coord angs", "coord, line 1", unit_word("angs")},
    {"frac in coord", usual, "$coord frac", "coord, line 1", unit_word("frac")},
    {"ANGS in coord", usual, "$coord ANGS", "coord, line 1", unit_word("ANGS")},
    {"angs after a tab in coord", usual, "$coord\tangs", "coord, line 1", unit_word("angs")},
    {"angs after natoms= in coord", usual, "$coord natoms=3 angs", "coord, line 1", unit_word("angs")},
    {"leading blanks and angs in coord", usual, "  $coord  angs", "coord, line 1", unit_word("angs")},
    {"$COORD in coord", usual, "$COORD", "coord, line 1", letter_case("$COORD")},
    {"$Coord in coord", usual, "$Coord natoms=3", "coord, line 1", letter_case("$Coord")},
    {"natoms= without a count in coord", usual, "$coord natoms=three", "coord, line 1", unit_word("natoms=three")},
    {"file= then angs in control", "$coord file=coord angs", "$coord", "control, line 2", unit_word("angs")},
    {"angs then file= in control", "$coord angs file=coord", "$coord", "control, line 2", unit_word("angs")},
};

// What a function run in a child left: its exit status and standard error
// (standard output discarded).
struct child_end {
  int status = -1;
  std::string err;
};
child_end in_child(const std::function<void()>& f) {
  const std::string err_file = "child.err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 1);
    ::dup2(err, 2);
    f();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int ws = 0;
  child_end r;
  if (pid > 0 && waitpid(pid, &ws, 0) == pid) r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.err = slurp(err_file);
  return r;
}

int lines_in(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

class CoordLines : public qvk::test::TempDirTest {};

TEST_F(CoordLines, MasterAndQvkReadersGiveOneVerdict) {
  qvk::test::pvm_daemon daemon;
  ASSERT_TRUE(daemon.start());
  const std::string qvkdc = std::string(QVK_BINARY_DIR) + "/qvkdc";
  fs::create_directories(dir_ / "tmp");
  fs::create_directories(dir_ / "log");
  fs::create_directories(dir_ / "io");
  write(dir_ / "DCINPUT", "MYDIR " + dir_.string() + "\nTMPDIR " + (dir_ / "tmp").string() + "\nLOGDIR " +
                              (dir_ / "log").string() + "\nDCPATH " + qvkdc + "\nUPDATE 1\n");
  // No process on the node: a run the master accepts ends at once, its steps undone.
  write(dir_ / "USE_NODES", "node " + host_name() + " 0\n");
  write(dir_ / "qvk_control",
        "$qvk_control\n$title\nwater\n$progno          1\n$calcno          1\n$cstep           0.010\n"
        "$numderiv       2\n$ramanew          0\n$vroaew          0\n$nummodes   0\n$end\n");
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.what);
    write(dir_ / "control", "$title\n" + c.control_line + "\n$rundimensions\n   natoms=3\n$symmetry c1\n$end\n");
    write(dir_ / "coord", c.coord_first + "\n" + atoms);
    fs::remove(dir_ / "restart");

    // The master at its start.
    const auto m = qvk::test::run_streams({qvkdc}, dir_, dir_ / "io", "", {});
    EXPECT_EQ(m.status, 1) << m.out << m.err;
    // qvk and qvkdefine: control, then the file it names.
    const child_end q = in_child([this] {
      fs::current_path(dir_);
      qvk::tm_ctrl_rec tm;
      qvk::init_tm_ctrl(tm);
      qvk::read_tm_ctrl(tm);
      qvk::molecule_t mol;
      qvk::read_tm_coord(tm.coordfile, mol);
      std::_Exit(mol.size() == 3 ? 0 : 3);
    });
    if (c.where.empty()) {
      EXPECT_NE(m.out.find(" number of atoms                 3\n"), std::string::npos) << m.out;
      EXPECT_NE(m.out.find("CAUTION: NOT ALL CALCULATIONS DONE"), std::string::npos) << m.out;
      EXPECT_EQ(m.err.find("coord"), std::string::npos) << m.err;
      EXPECT_EQ(q.status, 0) << q.err;
      continue;
    }
    // Refused before any step: one line, the file's path, the line and the words.
    EXPECT_EQ(m.err, " qvkdc: " + (dir_ / c.where).string() + ": " + c.fault + "\n");
    EXPECT_EQ(m.out.find("number of atoms"), std::string::npos) << m.out;
    EXPECT_FALSE(fs::exists(dir_ / "restart"));
    EXPECT_EQ(q.status, 1) << q.err;
    EXPECT_EQ(lines_in(q.err), 1) << q.err;
    EXPECT_NE(q.err.find(": " + c.where + ": " + c.fault + "\n"), std::string::npos) << q.err;
  }
  daemon.stop();
  EXPECT_TRUE(daemon.leftovers().empty());
}

}  // namespace
