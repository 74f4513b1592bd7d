// The table-driven dialogue tests of the settings menus of qvkdefine: each
// case feeds one menu its answers in-process, then looks at what the screen
// shows, what the records hold and which lines write_control puts into
// qvk_control for them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "define_test_util.h"
#include "foundation/qvk_molecule.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace qvk::deftest {

// Water as the structure readers give it (bohr, masses of the most abundant isotopes).
inline molecule_t water() {
  molecule_t m;
  const struct {
    const char* s;
    int z;
    double x, y, zz;
  } atoms[] = {{"O", 8, 0.0, 0.0, -0.1241349}, {"H", 1, 0.0, 1.4314220, 0.9850753}, {"H", 1, 0.0, -1.4314220, 0.9850753}};
  for (const auto& a : atoms) {
    atom_rec r;
    r.symbol = a.s;
    r.nucl_charge = a.z;
    r.mass = find_mass(a.z);
    r.cartcoord = {a.x, a.y, a.zz};
    m.push_back(r);
  }
  return m;
}

inline control_rec defaults(int progno = 1, int calcno = 1) {
  control_rec c;
  init_ctrl(c);
  c.progno = progno;
  c.calcno = calcno;
  return c;
}

struct menu_case {
  std::string name;
  std::string answers;                    // the lines typed, each ending in "\n"
  std::vector<std::string> shown;         // texts the screen holds
  std::vector<std::string> lines;         // whole lines of the written qvk_control
  std::function<void(const control_rec&, const std::string& screen)> check = {};  // more, optional
  std::function<void(control_rec&)> prepare = {};                          // the record before, optional
  bool back = false;                      // left with "&"
  std::vector<std::string> not_shown = {};  // texts the screen must not hold
};

// Runs `menu` (record, back flag) on each case, on a fresh record from `make`.
inline void run_menu_cases(const std::vector<menu_case>& cases, const std::function<control_rec()>& make,
                           const std::function<void(control_rec&, bool&)>& menu,
                           const molecule_t& molecule = water()) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control_rec ctrl = make();
    if (c.prepare) c.prepare(ctrl);
    bool back = !c.back;
    std::string screen;
    {
      qvk::test::CaptureCout out;
      qvk::test::FeedCin in(c.answers);
      menu(ctrl, back);
      screen = out.text();
    }
    EXPECT_EQ(back, c.back);
    for (const auto& s : c.shown) EXPECT_NE(screen.find(s), std::string::npos) << "missing: [" << s << "]\n" << screen;
    for (const auto& s : c.not_shown) EXPECT_EQ(screen.find(s), std::string::npos) << "present: [" << s << "]\n" << screen;
    if (c.check) c.check(ctrl, screen);
    if (!c.lines.empty()) {
      ctrl.controlfile = "qvk_control";
      std::ostringstream sink;
      write_control(ctrl, molecule, &sink, static_cast<int>(ctrl.selectmode.size()));
      const auto written = lines_of(qvk::test::slurp("qvk_control"));
      for (const auto& l : c.lines)
        EXPECT_NE(std::find(written.begin(), written.end(), l), written.end())
            << "qvk_control lacks [" << l << "]\n" << qvk::test::slurp("qvk_control");
    }
  }
}

// For menus without "&".
inline std::function<void(control_rec&, bool&)> no_back(void (*menu)(control_rec&)) {
  return [menu](control_rec& c, bool& back) {
    back = false;
    menu(c);
  };
}

}  // namespace qvk::deftest
