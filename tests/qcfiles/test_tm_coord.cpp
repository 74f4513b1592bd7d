// Where the atoms of a Turbomole run stand, as QVK reads them (the control
// file reader, then the reader of the "$coord" group): the group held in
// control itself, as Turbomole takes it first, or the file its "$coord"
// line names; a coord file beside an inline group is not the structure.
// "$coord" lines QVK does not follow are refused with one line naming the
// file, the line, the word and what to write.  Then the move of the atoms
// into coord, where every single point writes its displaced structure.
// One carbon atom on the z axis at 1.0 bohr; a stale structure stands at
// 1.2 bohr.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/qvk_molecule.h"
#include "qc_test_util.h"
#include "qcfiles/qvk_tm_control.h"
#include "qcfiles/qvk_tm_coord.h"
#include "qcfiles/qvk_turbomole.h"
#include "support/streams.h"

namespace {

namespace fs = std::filesystem;
using qvk::molecule_t;
using qvk::tm_ctrl_rec;
using qvk::test::to_stderr;

const std::string carbon = " 0.0 0.0 1.0 c\n";  // the structure
const std::string group = "$coord\n" + carbon;  // held in control
const std::string stale = "$coord\n 0.0 0.0 1.2 c\n$end\n";

// The structure as qvk and qvkdefine read it: control, then the file it names.
molecule_t read_structure(tm_ctrl_rec& tm) {
  qvk::init_tm_ctrl(tm);
  qvk::read_tm_ctrl(tm);
  molecule_t m;
  qvk::read_tm_coord(tm.coordfile, m);
  return m;
}

struct file_text {
  const char* name;
  std::string text;
};

class TurbomoleCoord : public qvk::test::InTempDir {
 protected:
  void put(const std::vector<file_text>& files) {
    for (const auto& e : fs::directory_iterator(".")) {
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
      fs::remove(e.path());
    }
    for (const file_text& f : files) write(f.name, f.text);
  }
  // Every file of the directory is still the one written.
  void expect_unchanged(const std::vector<file_text>& files) {
    for (const file_text& f : files) EXPECT_EQ(slurp(f.name), f.text) << f.name;
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(files.size()))
        << "no backup, no other file";
  }
};
using TurbomoleCoordDeathTest = TurbomoleCoord;

TEST_F(TurbomoleCoord, TheGroupTurbomoleReadsIsTheStructure) {
  struct taken {
    const char* what;
    std::vector<file_text> files;
    bool inline_group;
  };
  const taken cases[] = {
      {"$coord file=coord",
       {{"control", "$title\nc\n$coord    file=coord\n$symmetry c1\n$end\n"}, {"coord", group + "$end\n"}},
       false},
      {"no $coord line: coord", {{"control", "$symmetry c1\n$end\n"}, {"coord", group + "$end\n"}}, false},
      {"natoms= in front of file=",
       {{"control", "$coord  natoms=  1  file=coord\n$end\n"}, {"coord", group + "$end\n"}},
       false},
      {"natoms= on the line of the coord file",
       {{"control", "$coord    file=coord\n$end\n"}, {"coord", "$coord natoms=1\n" + carbon + "$end\n"}},
       false},
      {"another file", {{"control", "$coord    file=geo\n$end\n"}, {"geo", group + "$end\n"}, {"coord", stale}}, false},
      {"a group after $end is not read",
       {{"control", "$coord    file=coord\n$end\n$coord\n 0.0 0.0 1.2 c\n"}, {"coord", group + "$end\n"}},
       false},
      {"inline, no coord file", {{"control", "$title\nc\n" + group + "$symmetry c1\n$end\n"}}, true},
      {"inline, a stale coord beside", {{"control", group + "$symmetry c1\n$end\n"}, {"coord", stale}}, true},
      {"inline with natoms=", {{"control", "$coord natoms=1\n" + carbon + "$end\n"}, {"coord", stale}}, true},
      {"inline with a tab and natoms= then blanks",
       {{"control", "$coord\tnatoms=  1\n" + carbon + "$end\n"}, {"coord", stale}},
       true},
      {"inline after $coordinateupdate",
       {{"control", "$coordinateupdate\n   dqmax=0.3\n" + group + "$end\n"}, {"coord", stale}},
       true},
  };
  for (const taken& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.files);
    tm_ctrl_rec tm;
    molecule_t m;
    std::string out;
    {
      qvk::test::CaptureCout capture;
      m = read_structure(tm);
      out = capture.text();
    }
    EXPECT_EQ(tm.coord_inline, c.inline_group);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].symbol, "C");
    EXPECT_EQ(m[0].cartcoord[2], 1.0);
    // The stale coord beside an inline group: a note says it is not read.
    const bool note = out.find("holds its own $coord group (line") != std::string::npos;
    EXPECT_EQ(note, c.inline_group && fs::exists("coord")) << out;
    expect_unchanged(c.files);
  }
}

TEST_F(TurbomoleCoordDeathTest, CoordLinesQvkDoesNotFollowAreRefused) {
  struct refused {
    const char* what;
    std::vector<file_text> files;
    const char* message;  // a pattern of the one line
  };
  const refused cases[] = {
      {"upper case",
       {{"control", "$COORD    file=coord\n$end\n"}, {"coord", group + "$end\n"}},
       "control, line 1: QVK follows the data group \"\\$coord\" in lower case only, not \"\\$COORD\": write "
       "\"\\$coord\""},
      {"mixed case inline",
       {{"control", "$Coord\n" + carbon + "$end\n"}, {"coord", stale}},
       "control, line 1: .*not \"\\$Coord\""},
      {"a unit word",
       {{"control", "$title\n$coord angs\n" + carbon + "$end\n"}},
       "control, line 2: QVK reads the atoms of \"\\$coord\" in bohr and does not follow \"angs\" on its line: "
       "write them in bohr and remove \"angs\""},
      {"an unknown word in front of natoms=",
       {{"control", "$coord frac natoms=1\n" + carbon + "$end\n"}},
       "control, line 1: .*\"frac\""},
      {"natoms= without a count",
       {{"control", "$coord natoms=one\n" + carbon + "$end\n"}},
       "control, line 1: .*\"natoms=one\""},
      {"FILE= in upper case",
       {{"control", "$coord FILE=coord\n$end\n"}, {"coord", group + "$end\n"}},
       "control, line 1: .*\"FILE=coord\""},
      {"file= without a name",
       {{"control", "$coord file=  \n$end\n"}, {"coord", group + "$end\n"}},
       "control, line 1: \"file=\" names no file"},
      {"two $coord lines",
       {{"control", "$coord    file=coord\n$symmetry c1\n" + group + "$end\n"}, {"coord", stale}},
       "control, line 3: a second \"\\$coord\" line \\(the first is line 1\\): QVK follows one; remove the other"},
      {"a unit word in the coord file",
       {{"control", "$coord    file=coord\n$end\n"}, {"coord", "$coord angs\n" + carbon + "$end\n"}},
       "coord, line 1: .*\"angs\""},
      {"upper case in the coord file",
       {{"control", "$end\n"}, {"coord", "$COORD\n" + carbon + "$end\n"}},
       "coord, line 1: .*not \"\\$COORD\""},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.files);
    EXPECT_EXIT((to_stderr(),
                 [] {
                   tm_ctrl_rec tm;
                   read_structure(tm);
                 }()),
                ::testing::ExitedWithCode(1), c.message);
    expect_unchanged(c.files);
  }
}

// The move into coord (qvkdefine, when it prepares control for the single
// points, or when the point-group check turned the structure).
TEST_F(TurbomoleCoord, AtomsPutIntoCoordForTheSinglePoints) {
  molecule_t turned(1);
  turned[0] = qvk::atom_rec{{0.0, 1.0, 0.0}, 6, 12.0, "C", false};
  // (3F18.10,5X,A2)
  const std::string turned_coord = "$coord\n      0.0000000000      1.0000000000      0.0000000000     C \n$end\n";
  struct move {
    const char* what;
    std::vector<file_text> files;
    const molecule_t* turned;
    std::string control;    // afterwards
    std::string coord;      // afterwards
    std::string coord_bak;  // afterwards; "": none
  };
  const std::string control_inline = "$title\nc\n$coord natoms=1\n" + carbon + "$symmetry c1\n$end\n";
  const std::string control_moved = "$title\nc\n$coord    file=coord\n$symmetry c1\n$end\n";
  const move cases[] = {
      {"inline group",
       {{"control", control_inline}},
       nullptr,
       control_moved,
       "$coord natoms=1\n" + carbon + "$end\n",
       ""},
      {"inline group with a stale coord",
       {{"control", control_inline}, {"coord", stale}},
       nullptr,
       control_moved,
       "$coord natoms=1\n" + carbon + "$end\n",
       stale},
      {"inline group, coord already holds it",
       {{"control", control_inline}, {"coord", "$coord natoms=1\n" + carbon + "$end\n"}},
       nullptr,
       control_moved,
       "$coord natoms=1\n" + carbon + "$end\n",
       ""},
      {"another file",
       {{"control", "$title\nc\n$coord    file=geo\n$symmetry c1\n$end\n"},
        {"geo", "$coord\n" + carbon + "$user-defined bonds\n$end\n"},
        {"coord", stale}},
       nullptr,
       control_moved,
       group + "$end\n",
       stale},
      {"turned, inline group",
       {{"control", control_inline}, {"coord", stale}},
       &turned,
       control_moved,
       turned_coord,
       stale},
      {"turned, coord",
       {{"control", control_moved}, {"coord", group + "$end\n"}},
       &turned,
       control_moved,
       turned_coord,
       group + "$end\n"},
  };
  for (const move& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.files);
    tm_ctrl_rec tm;
    {
      qvk::test::CaptureCout quiet;
      read_structure(tm);
      qvk::place_tm_coord(tm, c.turned);
    }
    EXPECT_EQ(tm.coordfile, "coord");
    EXPECT_FALSE(tm.coord_inline);
    EXPECT_EQ(slurp("control"), c.control);
    EXPECT_EQ(slurp("coord"), c.coord);
    if (c.control != c.files[0].text) {
      EXPECT_EQ(slurp("control.bak"), c.files[0].text);
    }
    if (c.coord_bak.empty()) {
      EXPECT_FALSE(fs::exists("coord.bak"));
    } else {
      EXPECT_EQ(slurp("coord.bak"), c.coord_bak);
    }
    if (c.files.size() > 1 && std::string(c.files[1].name) == "geo") {
      EXPECT_EQ(slurp("geo"), c.files[1].text) << "the file named by control stays as it was";
    }
    // Read back as qvk reads it.
    tm_ctrl_rec back;
    molecule_t m;
    {
      qvk::test::CaptureCout quiet;
      m = read_structure(back);
    }
    EXPECT_FALSE(back.coord_inline);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].cartcoord, c.turned ? c.turned->at(0).cartcoord : (std::array<double, 3>{0.0, 0.0, 1.0}));
  }

  // A control that names coord already stays as it is.
  const std::vector<file_text> usual = {{"control", control_moved}, {"coord", stale}};
  put(usual);
  tm_ctrl_rec tm;
  {
    qvk::test::CaptureCout quiet;
    read_structure(tm);
    qvk::place_tm_coord(tm, nullptr);
  }
  expect_unchanged(usual);
}

TEST_F(TurbomoleCoordDeathTest, AStaleCoordIsNeverLost) {
  // coord.bak is taken by another text: coord, not the structure, would go.
  const std::vector<file_text> files = {
      {"control", group + "$end\n"}, {"coord", stale}, {"coord.bak", "$coord\n 0.0 0.0 1.4 c\n$end\n"}};
  put(files);
  EXPECT_EXIT((to_stderr(),
               [] {
                 tm_ctrl_rec tm;
                 read_structure(tm);
                 qvk::place_tm_coord(tm, nullptr);
               }()),
              ::testing::ExitedWithCode(1), "coord.bak, where QVK would keep it, holds another text");
  expect_unchanged(files);
}

}  // namespace
