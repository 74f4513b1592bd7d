// The page of a settings menu whose commands are not built yet.
#include <iostream>

#include "define/qvk_define_io.h"
#include "define/qvk_menus.h"

namespace qvk {

void menu_placeholder(std::string_view title, bool* back) {
  if (back) *back = false;
  for (;;) {
    say();
    say(title);
    say();
    if (back) say("   &          : go back to last menu");
    say("   >return<   : quit menu");
    say();
    const std::string line = left_adjusted(read_answer());
    if (is_blank_line(line)) return;
    if (back && line[0] == '&') {
      *back = true;
      return;
    }
    say(" Unknown command");
  }
}

}  // namespace qvk
