/*
 * Reads the optical-activity tensors of each frequency set from Turbomole escf and Dalton outputs
 * into four caller spans: polarizability (8 per set), two G' tensors (9 each) and the A tensor
 * (27). vroa_arrays takes the set count from pol_sets and hands each span to zero_results before
 * the file is opened. Each reader then makes one pass per tensor, rewinding the scan between
 * passes, and records the sets found per tensor in a vroa_sets_rec. A pass it checks that finds no
 * set is fatal through no_sets. note_vroa_sets hands the four counts to note_sets.
 */
#include "dc/slave/getvroa.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dc/dc_comm.h"
#include "dc/dc_units.h"
#include "dc/slave/getpol.h"
#include "dc/slave/outscan.h"
#include "dc/slave/sendres.h"
#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"

namespace qvk::dc {

namespace {

// One of the four arrays: m components per set, room for 10 sets.
struct tensor {
  std::span<double> v;
  int m;
  bool told = false;
  void put(int j, int k, double x) {
    if (j < 1 || j > max_sets) {
      if (!told) lput(logu(), {" more than 10 optical-activity sets; the rest is not kept"});
      told = true;
      return;
    }
    // Component k of set j sits at m (j - 1) + k - 1; for the A tensor (m = 27), set 2, component
    // 1 lands at index 27.
    v[static_cast<std::size_t>(m * (j - 1) + k - 1)] = x;
  }
  void print(int n, std::string_view title) const { log_rows(v.data(), n, m, title); }
};

struct vroa_arrays {
  tensor pol, glao, gao, aten;
  int n;
  vroa_arrays(std::span<double> p, std::span<double> g1, std::span<double> g2, std::span<double> a,
              std::string_view who)
      : pol{p, 8}, glao{g1, 9}, gao{g2, 9}, aten{a, 27}, n(pol_sets(who)) {
    for (tensor* t : {&pol, &glao, &gao, &aten}) {
      zero_results(t->v, static_cast<std::size_t>(t->m * n), static_cast<std::size_t>(t->m * max_sets), who);
    }
  }
  void print(std::string_view who, const char* const titles[4]) const {
    pol.print(n, std::string(who) + titles[0]);
    glao.print(n, std::string(who) + titles[1]);
    gao.print(n, std::string(who) + titles[2]);
    aten.print(n, std::string(who) + titles[3]);
    logu().flush();
  }
};

// Every call passes 0 as jomeg, so the log reports zero sets found.
[[noreturn]] void no_sets(std::string_view first, std::string_view file, int n, int jomeg, std::string_view program,
                          std::string_view text) {
  lput(logu(), {std::string(first) + std::string(file)});
  lput(logu(), {"       | No. of G/A sets expected: ", n});
  lput(logu(), {"       | No. of G/A sets found:    ", jomeg});
  lput(logu(), {"       | Check $TMPDIR/pol.out.(XX) for details"});
  lput(logu(), {"       | (maybe " + std::string(program) + " did not converge)"});
  logu().flush();
  errex(text);
}

// escf: every block under a line holding both markers whose second line
// after it begins with "xx"; the block's lines give word 2 (and 4) by position.
int escf_pass(outscan& s, std::string_view m1, std::string_view m2, int nlines,
              const std::function<void(int, int, const std::vector<std::string>&)>& take) {
  int jomeg = 0;
  std::string line;
  std::vector<std::string> w;
  while (s.next(line)) {
    if (!contains(line, m1) || !contains(line, m2)) continue;
    if (!s.next(line) || !s.next_words(w)) break;
    if (w[0] != "xx") continue;
    ++jomeg;
    take(jomeg, 1, w);
    for (int k = 2; k <= nlines && s.next_words(w); ++k) take(jomeg, k, w);
  }
  return jomeg;
}

}  // namespace

vroa_sets_rec gettmvroa(std::span<double> pol, std::span<double> gtenlao, std::span<double> gtenao,
                        std::span<double> aten, std::string_view file) {
  vroa_arrays a(pol, gtenlao, gtenao, aten, "gettmvroa");
  vroa_sets_rec found;
  outscan s;
  if (!open_output(s, file)) return found;
  std::string line;
  std::vector<std::string> w;
  // Header pass: the first escf banner of a version that prints the tensors.
  bool header = false;
  // A banner without a version digit is accepted. V5-0 to V5-5 log that VROA is not implemented
  // and the search goes on to the next banner.
  while (!header && s.next(line)) {
    w = words(line);
    if (w[2] != "TURBOMOLE") continue;
    bool has_v5 = false;
    const int d = escf_version_digit(w[3], has_v5);
    if (d < 0) {
      lput(logu(), {"escf version with no version number found"});
      header = true;
      continue;
    }
    fput(logu(), "(1X,A,I1)", {"found escf Version V5-", d});
    if (d <= 5) {
      lput(logu(), {"VROA not implemented for this version!"});
    } else {
      header = true;
    }
  }
  bool error = !header;
  if (!error) {
    // yy (and slot 7), zz, xy, xz (and slot 8), yz after xx
    static const int pslot[6] = {1, 4, 6, 2, 3, 5};
    found.pol = escf_pass(s, "Electronic dipole", "length", 6, [&](int j, int k, const std::vector<std::string>& v) {
      a.pol.put(j, pslot[k - 1], word_real(v, 2));
      if (k == 2) a.pol.put(j, 7, word_real(v, 4));
      if (k == 5) a.pol.put(j, 8, word_real(v, 4));
    });
    // Without a polarizability set the G' passes are skipped and the reader ends fatally.
    error = found.pol < 1;
  }
  // xx yy zz xy yx xz zx yz zy
  static const int gslot[9] = {1, 5, 9, 2, 4, 3, 7, 6, 8};
  if (!error) {
    s.rewind();
    found.gtenlao =
        escf_pass(s, "Electronic rotatory", "length", 9, [&](int j, int k, const std::vector<std::string>& v) {
          a.glao.put(j, gslot[k - 1], word_real(v, 2));
          if (k == 1 && j <= max_sets)
            lput(logu(), {"gtenlao/1,jomeg) ", a.glao.v[static_cast<std::size_t>(9 * (j - 1))]});
          if (k == 9 && j <= max_sets)
            lput(logu(), {"gtenlao/9,jomeg) ", a.glao.v[static_cast<std::size_t>(9 * (j - 1) + 8)]});
        });
    error = found.gtenlao < 1;
  }
  if (!error) {
    s.rewind();
    // The velocity count is not checked, and this reader never reads the A tensor.
    found.gtenao = escf_pass(
        s, "Electronic rotatory", "velocity", 9,
        [&](int j, int k, const std::vector<std::string>& v) { a.gao.put(j, gslot[k - 1], word_real(v, 2)); });
  }
  if (error) {
    no_sets(" gettmvroa| error while reading G/A from ", file, a.n, 0, "escf", "jomeg=/=ipoldum in gettmvroa");
  }
  static const char* const titles[4] = {": polarizability", ": rot. Dispersion length repr.",
                                        ": rot. Dispersion veloc. repr.", ": A tensor"};
  a.print("gettmvroa", titles);
  return found;
}

vroa_sets_rec gdalvroascf(std::span<double> pol, std::span<double> gtenlao, std::span<double> gtenao,
                          std::span<double> aten, std::string_view file) {
  vroa_arrays a(pol, gtenlao, gtenao, aten, "gdalvroascf");
  vroa_sets_rec found;
  outscan s;
  if (!open_output(s, file)) return found;
  const int n = a.n;
  std::string line;
  std::vector<std::string> w;
  auto label = [](const std::vector<std::string>& v) {
    int count = 0;
    return intgr(v[0], count, 128);
  };
  // Polarizability: the upper triangle of the three lines after "Column".
  auto pol_block = [&](int j) { upper_triangle(s, [&](int k, double v) { a.pol.put(j, k, v); }); };
  // G': rows labelled 1, 2 and a closing 3.
  auto g_block = [&](tensor& t, int j) {
    // Rows labelled 1 to 3 fill components 3 (r - 1) + c + 1; row 2, column 0 is component 4.
    // Another label or row 3 ends the block.
    while (s.next_words(w)) {
      const int r = label(w);
      if (r < 1 || r > 3) return;
      for (int c = 0; c < 3; ++c) t.put(j, 3 * (r - 1) + c + 1, word_real(w, 2 + c));
      if (r == 3) return;
    }
  };
  // A: column blocks 1-4, 5-8 and 9, each with rows 1, 2 and a closing 3.
  auto a_block = [&](int j) {
    std::string header = line;  // the "Column" line found before the call
    while (true) {
      int first;
      if (contains(header, "Column   1")) {
        first = 1;
      } else if (contains(header, "Column   5")) {
        first = 13;
      } else if (contains(header, "Column   9")) {
        first = 25;
      } else {
        return;
      }
      // Blocks starting at components 1 and 13 are four columns wide and the block at 25 is one
      // column wide. In the "Column   5" block, row 2, column 1 is component 13 + 4 + 1 = 18.
      const int width = first == 25 ? 1 : 4;
      bool next_header = false;
      while (s.next(line)) {
        w = words(line);
        const int r = label(w);
        if (r >= 1 && r <= 3) {
          for (int c = 0; c < width; ++c) a.aten.put(j, first + width * (r - 1) + c, word_real(w, 2 + c));
          if (r < 3) continue;
        } else if (contains(line, "Column")) {
          next_header = true;  // a header right after the rows
        }
        break;
      }
      if (first == 25) return;
      // Without a header right after the rows, the next "Column" line further on is searched for;
      // when none is found the tensor stays partial.
      if (!next_header && !s.seek("Column", line)) return;
      header = line;
    }
  };
  struct pass {
    const char* marker;
    int kind;  // 0 pol, 1 G' non-London, 2 G' London, 3 A
  };
  static const pass passes[4] = {{"Polarizability tensor at refer", 0},
                                 {"Non-London G tensor at refer", 1},
                                 {" London G tensor at refer", 2},
                                 {"A tensor at reference", 3}};
  // The counts are indexed by kind, so the non-London pass fills gtenao and the London pass fills
  // gtenlao.
  int* counts[4] = {&found.pol, &found.gtenao, &found.gtenlao, &found.aten};
  for (const pass& p : passes) {
    s.rewind();
    int jomeg = 0;
    if (s.seek(p.marker, line)) {
      for (int j = 1; j <= n; ++j) {
        // Each set needs a "frequency:" line and then a "Column" line; line then holds that header
        // for a_block.
        if (!s.seek("frequency:", line) || !s.seek("Column", line)) break;
        if (p.kind == 0) pol_block(j);
        if (p.kind == 1) g_block(a.gao, j);
        if (p.kind == 2) g_block(a.glao, j);
        if (p.kind == 3) a_block(j);
        ++jomeg;
      }
    }
    *counts[p.kind] = jomeg;
    // Any of the four passes finding no set is fatal, even when other tensors were read.
    if (jomeg < 1) {
      no_sets(" getvroascf |error while reading G/A from ", file, n, 0, "dalton", "jomeg=/=ipoldum in gdalvroascf");
    }
  }
  static const char* const titles[4] = {": polarizability", ": G/LAO tensor", ": G/AO tensor", ": A tensor"};
  a.print("gdalvroascf", titles);
  return found;
}

void note_vroa_sets(step_record_rec& rec, const vroa_sets_rec& v, int expected, std::string_view source) {
  note_sets(rec, q_pol, v.pol, expected, source);
  note_sets(rec, q_gtenlao, v.gtenlao, expected, source);
  note_sets(rec, q_gtenao, v.gtenao, expected, source);
  note_sets(rec, q_aten, v.aten, expected, source);
}

}  // namespace qvk::dc
