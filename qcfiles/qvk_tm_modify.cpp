// modify_tm_ctrl: the one rewrite of the Turbomole control file before the
// single points.  The file is taken whole up to its first "$end", checked,
// rebuilt line by line in memory (the first matching data group of each
// line decides what takes its place), closed by the groups the record asks
// for and written over the old file in one rename.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qvk_error.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"
#include "qcfiles/qvk_scan.h"
#include "qcfiles/qvk_turbomole.h"

namespace qvk {

namespace {

constexpr std::string_view routine = "modify_tm_ctrl";

// Is `text` anywhere in the line?  The line counts as followed by blanks, so
// a key with its trailing blank ("$moments ") also matches at the end of a line.
bool contains(const std::string& line, std::string_view text) {
  return line.find(text) != std::string::npos || (line + ' ').find(text) != std::string::npos;
}

// The "$properties" group with every option off but the moments.  The block
// that replaces a group of the file and the appended one differ only in
// trailing blanks.
void properties_block(std::string& out, bool appended) {
  static constexpr const char* options[] = {"trace", "moments", "potential", "cowan-griffin", "localization",
                                            "population analyses", "plot", "firstorder", "fit"};
  out += appended ? "$properties\n" : "$properties \n";
  for (const char* option : options) {
    const std::string_view name(option);
    std::string line = "    " + fixed_width(name, 35);  // the name in columns 5 to 39
    if (name == "moments")
      line += "active";
    else
      line += appended ? "off   " : "off ";
    out += line + "\n";
  }
}

// The "$moments" group: charge and dipole about the origin.
void moments_block(std::string& out, bool appended) {
  out += "$moments\n";
  out += " 0th 1st\n";
  out += " point       0.00000000000000      0.00000000000000      0.00000000000000";
  out += appended ? " \n" : "\n";
}

}  // namespace

void modify_tm_ctrl(const tm_ctrl_rec& tm) {
  scan_rec scan;
  scan_require(scan, trim(tm.controlfile), routine);

  // Everything up to and including the first "$end" line; the rest is dropped.
  std::size_t nlines = 0;
  bool end = false;
  bool symmetry = false;  // a "$symmetry " line before "$end"
  for (const std::string& line : scan.lines) {
    ++nlines;
    if (contains(line, "$end")) {
      end = true;
      break;
    }
    if (contains(line, "$symmetry ")) symmetry = true;
  }

  // Checked before anything is written, in the order in which the closing
  // lines would meet them: the user's file stays whole when one fails.
  if (!end) {
    serror(routine, 2, "$end not found in control file##(file " + scan.file + " is left as it was)");
    qvk_stop(1);
  }
  std::string spin;  // the letter that follows extype in "$scfinstab"
  if (tm.soes > 0) {
    if (tm.exspin == 1)
      spin = "s";
    else if (tm.exspin == 3)
      spin = "t";
    else {
      serror(routine, 2, "Wrong spin state specified for excited state");
      qvk_stop(1);
    }
  }
  if (!symmetry) {
    serror(routine, 2, "$symmetry not found in control file##(file " + scan.file + ")");
    qvk_stop(1);
  }

  bool dft = false, velocity = false, scftol = false, properties = false, moments = false;
  std::string out;
  for (std::size_t i = 0; i < nlines; ++i) {
    const std::string& line = scan.lines[i];
    bool drop_group = false;  // also drop the continuation lines (up to the next line holding "$")
    if (contains(line, "$scfconv ")) {
      out += fwrite("(A9,I2)", {"$scfconv ", tm.scfconv});
    } else if (contains(line, "$rpaconv ")) {
      // written among the closing lines when it differs from the default
    } else if (contains(line, "$dft")) {
      out += "$dft\n";
      dft = true;
    } else if (contains(line, "$velocity gauge")) {
      out += "$velocity gauge\n";
      velocity = true;
    } else if (contains(line, "$scftol ")) {
      scftol = true;
    } else if (contains(line, "$properties")) {
      properties_block(out, false);
      properties = true;
      drop_group = true;
    } else if (contains(line, "$moments ")) {
      moments_block(out, false);
      moments = true;
      drop_group = true;
    } else if (contains(line, "$scfinstab ") || contains(line, "$soes")) {
      drop_group = true;
    } else if (contains(line, "$exopt")) {
      // written among the closing lines
    } else if (contains(line, "$symmetry ")) {
      out += "$symmetry " + fixed_width(tm.symmetry, 3) + "\n";
    } else if (contains(line, "$rimp2")) {
      out += "$rimp2\n";
    } else if (contains(line, "$end")) {
      break;
    } else {
      out += std::string(trim_right(line)) + "\n";
    }
    if (drop_group) {
      while (i + 1 < nlines && !contains(scan.lines[i + 1], "$")) ++i;
    }
  }

  // The closing lines, then the one "$end".
  if (!properties) properties_block(out, true);
  if (!moments) moments_block(out, true);
  if (tm.exopt != tm.soes && tm.exopt != 0) out += fwrite("(A,I3)", {"$exopt ", tm.exopt});
  if (tm.soes > 0) {
    out += "$scfinstab " + std::string(trim(tm.extype)) + spin + " \n";
    out += "$soes\n";
    out += fwrite("(A,I3)", {"a ", tm.soes});
  }
  if (tm.rpaconv != 5) out += fwrite("(A9,I2)", {"$rpaconv ", tm.rpaconv});
  if (scftol || tm.soes > 0 || tm.ramanew > 0 || tm.vroaew > 0) out += fwrite("(A,D20.10)", {"$scftol ", tm.scftol});
  if (tm.ramanew > 0 || tm.vroaew > 0) {
    if (!tm.dynfreq.empty()) {
      out += "$scfinstab dynpol \n";
      for (const double f : tm.dynfreq) out += fwrite("(F18.10)", {f});
    } else {
      out += "$scfinstab polly\n";
    }
  }
  if (dft && tm.vroaew > 0 && !velocity) out += "$velocity gauge\n";
  out += "$end\n";

  write_file_replace(scan.file, out, routine);

  if (tm.calcno == 4) rnscrfi();
}

}  // namespace qvk
