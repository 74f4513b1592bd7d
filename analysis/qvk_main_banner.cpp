// The banner and the modification line at the top of qvk.out, and the
// wavenumber table (six per block) that opens the normal modes of the report.
#include <ostream>
#include <string>
#include <vector>

#include "analysis/qvk_main.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// Width of the frame's interior; the border line is " +" plus 57 dashes plus "+", so every frame
// line is 60 columns.
constexpr int frame_width = 57;  // columns between the two frame characters

// Padded to exactly 40 characters to fill the field that last_mod prints.
const char* const modification_field = "14.01.07 (qvk 4.0.0)                    ";  // 40 characters

// " |" + the text centred in the frame (the odd blank goes to the right) + "|".
std::string framed(const std::string& text) {
  // Example: "Q V K" (5 characters) gives left = (57-5)/2 = 26 and right = 26; an empty text gives
  // 28 and 29, so the odd blank goes right.
  const int left = (frame_width - static_cast<int>(text.size())) / 2;
  const int right = frame_width - static_cast<int>(text.size()) - left;
  return " |" + std::string(static_cast<std::size_t>(left), ' ') + text +
         std::string(static_cast<std::size_t>(right), ' ') + "|";
}

}  // namespace

void print_header(std::ostream& out) {
  const std::string border = " +" + std::string(frame_width, '-') + "+";
  const std::string blank = framed("");
  auto line = [&out](const std::string& s) { fput(out, "(A)", {s}); };

  line("");
  line(border);
  line(blank);
  line(framed("Q V K"));
  line(blank);
  // The version line is assembled by hand: 2 + 18 + a21 + 18 + 1 = 60 columns, the width of the
  // framed lines.
  fput(out, "(A,a21,a)", {" |" + std::string(18, ' '), fixed_width(qvk_version, 40), std::string(18, ' ') + "|"});
  line(blank);
  line(framed("A program package for numerical frequency analyses"));
  line(blank);
  line(framed("written by"));
  line(blank);
  line(framed("the QVK developers"));
  line(framed("for qvk, qvkdefine and qvkdc"));
  line(blank);
  line(framed("analysis                 qvk           2026"));
  line(framed("input preparation        qvkdefine     2026"));
  line(framed("distributed driver       qvkdc         2026"));
  line(blank);
  line(framed("QVK project"));
  line(framed("see the repository for the current address"));
  line(framed("2006 - 2007"));
  line(blank);
  line(border);
  line("");
}

void last_mod(std::ostream& out) {
  fput(out, "(A)", {""});
  fput(out, "(2A)", {" Last modification: ", modification_field});
  fput(out, "(A)", {""});
}

void preig(std::ostream& out, int n, const spectrum_t& spectrum, std::string_view title) {
  fput(out, "(/,10x,a)", {title});
  // Example: n = 14 gives nb = 2 and rest = 2, so the blocks are entries 1–6, 7–12 and 13–14.
  const int nb = n / 6;
  const int rest = n - 6 * nb;

  auto block = [&](int first, int count) {
    std::vector<fitem> numbers, values;
    for (int k = first; k < first + count; ++k) {
      numbers.emplace_back(k);
      // Entry numbers are 1-based, so entry k is spectrum[k-1]; n must not exceed spectrum.size().
      values.emplace_back(spectrum[static_cast<std::size_t>(k - 1)].wavenumber);
    }
    lput(out);
    fput(out, "(' ROOT NO.: ',2x,6(4x,i4,2x))", numbers);
    fput(out, "(' EIGVAL. : ',2x,6f10.3)", values);
  };

  for (int b = 0; b < nb; ++b) block(6 * b + 1, 6);
  // The trailing block also runs when n = 0, printing the two row labels with no entries; when n
  // is a multiple of six, it is skipped.
  if (nb == 0 || rest >= 1) block(6 * nb + 1, rest);
}

}  // namespace qvk
