// The journal of a restart file: its records (written by qvkdc's master)
// and the readers' side, which applies it to the file it names.
#include "control/qvk_restart_journal.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// The first line of a journal: version 3, which qvkdc writes, frames each
// record with the journal's identity and the record's number, under a hash
// of its own; the journals of QVK before it are read as they were written:
// version 2 chains its records (each record's hash continues the one
// before), version 1 gives each record the hash of its own bytes.
constexpr std::string_view journal_title = "qvk restart journal 3";
constexpr std::string_view journal_title_chained = "qvk restart journal 2";
constexpr std::string_view journal_title_unchained = "qvk restart journal 1";
constexpr std::string_view values_format = "(4D20.10)";
constexpr std::size_t max_frame_line = 96;  // "@ <n> <id> <k> <h>\n" is at most 77 bytes
constexpr std::uint64_t max_head = 4096;    // the first record's payload is some 70 bytes
constexpr int max_kept = 999;               // kept journals of one file and kind: .damaged, .damaged.1 .. .999

std::string hex16(std::uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A whole number of `text` (decimal, or hexadecimal with base 16) that
// fills it; false for anything else.
bool number_of(std::string_view text, std::uint64_t& v, int base = 10) {
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The next word of `line` from `pos` (words separated by one blank);
// empty behind the last one.
std::string_view word(std::string_view line, std::size_t& pos) {
  if (pos > line.size()) return {};
  const std::size_t end = std::min(line.find(' ', pos), line.size());
  const std::string_view w = line.substr(pos, end - pos);
  pos = end + 1;
  return w;
}

// The newline that ends a frame line begun at `pos`, looked for no farther
// than a frame line reaches (so a search through damaged bytes stays
// linear); npos when there is none.
std::size_t line_end(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return std::string_view::npos;
  const std::size_t nl = bytes.substr(pos, max_frame_line + 1).find('\n');
  return nl == std::string_view::npos ? nl : pos + nl;
}

// The frame line "@ <n> <h>" at `pos` of `bytes`: the payload's length and
// the hash it states; false when no frame line begins there.
bool frame_at(std::string_view bytes, std::size_t pos, std::uint64_t& n, std::uint64_t& h) {
  const std::size_t nl = line_end(bytes, pos);
  if (nl == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(pos, nl - pos);
  std::size_t k = 0;
  return word(line, k) == "@" && number_of(word(line, k), n) && number_of(word(line, k), h, 16) && k > line.size();
}

// The record at `pos` of `bytes` whose hash continues `after`: its payload
// and hash, and `pos` moved behind it; false when no whole record with that
// hash stands there (or its payload is longer than `max_n` bytes: then
// nothing is hashed).
bool next_record(std::string_view bytes, std::size_t& pos, std::string_view& payload, std::uint64_t& h,
                 std::uint64_t after = journal_hash_start, std::uint64_t max_n = UINT64_MAX) {
  std::uint64_t n = 0;
  if (!frame_at(bytes, pos, n, h)) return false;
  const std::size_t start = bytes.find('\n', pos) + 1;
  if (n > bytes.size() - start || n > max_n) return false;
  payload = bytes.substr(start, static_cast<std::size_t>(n));
  if (journal_hash(payload, after) != h) return false;
  pos = start + static_cast<std::size_t>(n);
  return true;
}

// A record of version 3 at `pos` of `bytes`, whole: its frame line
// "@ <n> <id> <k> <h>" reads, its payload of n bytes (at most `max_n`;
// nothing is hashed when it is longer) is there, and h is the hash of the
// frame line up to h and the payload.
struct frame3 {
  std::uint64_t id = 0, number = 0;
  std::string_view payload;
  std::size_t end = 0;  // the byte behind the record
};
bool whole3_at(std::string_view bytes, std::size_t pos, std::uint64_t max_n, frame3& f) {
  const std::size_t nl = line_end(bytes, pos);
  if (nl == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(pos, nl - pos);
  std::size_t k = 0;
  std::uint64_t n = 0, h = 0;
  if (word(line, k) != "@" || !number_of(word(line, k), n)) return false;
  const std::string_view id = word(line, k);
  if (id.size() != 16 || !number_of(id, f.id, 16) || !number_of(word(line, k), f.number)) return false;
  const std::size_t hash_at = k;
  const std::string_view hash = word(line, k);
  if (hash.size() != 16 || !number_of(hash, h, 16) || k <= line.size()) return false;
  const std::size_t start = nl + 1;
  if (n > max_n || n > bytes.size() - start) return false;
  f.payload = bytes.substr(start, static_cast<std::size_t>(n));
  if (journal_hash(f.payload, journal_hash(line.substr(0, hash_at))) != h) return false;
  f.end = start + static_cast<std::size_t>(n);
  return true;
}

// The lines of `text` (each ending with a newline, the newline left out);
// false when its last line has none.
bool lines_of(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return false;
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return true;
}

// One change record into `c`; false when it is none (or names a step
// outside 1 .. nsteps, or does not hold `nvalues` values).
bool read_change(std::string_view payload, int nsteps, int nvalues, journal_change& c) {
  std::vector<std::string_view> lines;
  if (!lines_of(payload, lines) || lines.empty() || lines[0].size() < 3 || lines[0][1] != ' ') return false;
  const std::string_view first = lines[0];
  c = journal_change{};
  c.kind = first[0];
  std::size_t k = 2;
  std::uint64_t step = 0;
  const std::size_t end = c.kind == 'H' ? first.find(' ', k) : first.size();
  if (end == std::string_view::npos || !number_of(first.substr(k, end - k), step) || step < 1 ||
      step > static_cast<std::uint64_t>(nsteps))
    return false;
  c.step = static_cast<int>(step);
  switch (c.kind) {
    case 'H':
      if (lines.size() != 1 || first.size() != end + 1 + 8) return false;
      c.node = std::string(trim_right(first.substr(end + 1)));
      return true;
    case 'O':
      return lines.size() == 1;
    case 'S': {
      const std::size_t nlines = (static_cast<std::size_t>(nvalues) + 3) / 4;
      if (lines.size() != 1 + nlines) return false;
      c.values.assign(static_cast<std::size_t>(nvalues), 0.0);
      std::vector<ftarget> targets;
      targets.reserve(c.values.size());
      for (double& v : c.values) targets.emplace_back(&v);
      std::size_t used = 0;
      const std::span<const std::string_view> records(lines.data() + 1, nlines);
      return fread(values_format, records, targets, &used, layout_rules) == io_ok && used == nlines;
    }
    default:
      return false;
  }
}

// The file's bytes (read_input: never waiting, a regular file only): 0,
// or why not as an errno value (ENOENT: there is none).
int read_bytes(const std::string& name, std::string& bytes) { return read_input(name, bytes); }

// The head of a journal: its first record's payload names the restart file
// (`size`, `hash`) and the values of a stored step; the layout's version
// from its first line (0: no head).
int head_of(std::string_view payload, std::uint64_t& size, std::uint64_t& hash, std::uint64_t& nvalues) {
  std::vector<std::string_view> lines;
  std::size_t k1 = 0, k2 = 0;
  if (!lines_of(payload, lines) || lines.size() != 3 || word(lines[1], k1) != "restart" ||
      !number_of(word(lines[1], k1), size) || !number_of(word(lines[1], k1), hash, 16) ||
      word(lines[2], k2) != "values" || !number_of(word(lines[2], k2), nvalues))
    return 0;
  if (lines[0] == journal_title) return 3;
  if (lines[0] == journal_title_chained) return 2;
  return lines[0] == journal_title_unchained ? 1 : 0;
}

// Intensity sets of a file: nf frequencies of polarizabilities only
// (Raman), of polarizabilities, G', G' and A (optical activity), or none.
struct sets_of_file {
  int nf = 0;
  bool oa = false;
};
sets_of_file sets_of(const restart_head& h) {
  if (h.inputpol >= 1000) return {std::max(h.inputpol - 1000, 1), true};
  if (h.inputpol > 0) return {h.inputpol, false};
  return {};
}

}  // namespace

std::string restart_journal_name(std::string_view restart_name) {
  return std::string(trim_both(restart_name)) + ".journal";
}

std::string journal_without_restart(std::string_view restart_name) {
  return restart_journal_name(restart_name) + " not used: there was no " + std::string(trim_both(restart_name)) +
         " beside it";
}

std::uint64_t journal_hash(std::string_view bytes, std::uint64_t h) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

journal_rec journal_record(std::uint64_t id, std::uint64_t number, std::string_view payload) {
  const std::string frame = "@ " + std::to_string(payload.size()) + " " + hex16(id) + " " + std::to_string(number) + " ";
  journal_rec r;
  r.text = frame + hex16(journal_hash(payload, journal_hash(frame))) + "\n" + std::string(payload);
  return r;
}

std::uint64_t new_journal_id() {
  // Random bits where the system gives them; else the clock, the process
  // and a count, mixed: journals begun one after the other still differ.
  static std::uint64_t count = 0;
  std::uint64_t id = 0;
  if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string seed = std::to_string(now) + " " + std::to_string(::getpid()) + " " + std::to_string(++count);
    id = journal_hash(seed);
  }
  return id != 0 ? id : 1;
}

journal_rec journal_head(std::uint64_t id, std::uint64_t size, std::uint64_t hash, int nvalues) {
  return journal_record(id, 1, std::string(journal_title) + "\nrestart " + std::to_string(size) + " " + hex16(hash) +
                                   "\nvalues " + std::to_string(nvalues) + "\n");
}

journal_rec journal_handed_out(std::uint64_t id, int number, int step, std::string_view node) {
  return journal_record(id, static_cast<std::uint64_t>(number),
                        "H " + std::to_string(step) + " " + fixed_width(node, 8) + "\n");
}

journal_rec journal_reopened(std::uint64_t id, int number, int step) {
  return journal_record(id, static_cast<std::uint64_t>(number), "O " + std::to_string(step) + "\n");
}

journal_rec journal_stored(std::uint64_t id, int number, int step, std::span<const double> values) {
  return journal_record(id, static_cast<std::uint64_t>(number),
                        "S " + std::to_string(step) + "\n" + restart_values_text(values));
}

std::string restart_values_text(std::span<const double> values) {
  const std::vector<fitem> items(values.begin(), values.end());
  return fwrite(values_format, items);
}

int journal_values_per_step(const restart_head& head) {
  const sets_of_file s = sets_of(head);
  return 3 + (head.nummodes == 0 ? head.nvar : 0) + s.nf * (s.oa ? 8 + 9 + 9 + 27 : 8);
}

namespace {

// What every reading of the changes shares: the journal's bytes, the
// steps of the file, the values of a stored step, which steps are done.
struct journal_scan {
  std::string_view bytes;
  int nsteps = 0;
  std::uint64_t nvalues = 0;
  std::uint64_t max_payload = 0;  // a change record's payload is never longer
  std::vector<bool> done;         // step i + 1 is done: flagged 1 in the file, or stored by a record applied
};

// " and <n> more" behind the first of several.
std::string and_more(int n) { return n > 1 ? " and " + std::to_string(n - 1) + " more" : ""; }

// Versions 1 and 2, from byte `pos` behind the first record, whose hash
// is `chain`: as they were written, record behind record.
std::vector<journal_change> load_chained(journal_scan& sc, std::size_t pos, std::uint64_t chain, bool chained,
                                         journal_note& note) {
  const std::string_view bytes = sc.bytes;
  const int nsteps = sc.nsteps;
  const std::uint64_t nvalues = sc.nvalues, max_payload = sc.max_payload;
  std::vector<bool>& done = sc.done;
  std::vector<journal_change> changes;
  std::string_view payload;
  // The changes, record by record.  In a chained journal each record's hash
  // continues the hash of the record before it, from the first on, which
  // names the restart file: a record counts only at its own place in its
  // own journal (a record of another journal, or one moved or copied,
  // does not continue the chain).  A record that does not read is the cut
  // end when no whole record follows it (a master killed while it wrote
  // leaves only a beginning of its last record); with a whole record
  // behind it, it is damage: left out, and the reading goes on at the next
  // whole record, wherever it begins.  A whole record that changes a step
  // that is done (flagged 1 in the file, or stored by a record before it)
  // is damage too: the master never changes a done step, and a stored
  // result is never taken back.  Each record is one change of one step, so
  // a record behind the damage is as sound as one before it; a change the
  // damage hid leaves its step as the records around it have it (a step
  // handed out is opened again by the next master, one never stored is
  // computed).
  journal_change c;
  int record = 1;  // records read, the first (the file it extends) included
  auto damage = [&](std::size_t from, std::size_t to, int step) {
    if (note.damaged == 0) {
      note.damaged_record = record;
      note.damaged_from = from;
      note.damaged_to = to;
      note.damaged_step = step;
    }
    ++note.damaged;
  };
  // The next whole record that reads, from byte `from` on, and the hash its
  // own continues: the chain before the damage (a record lost or added in
  // between), or the hash stated by the last frame line met on the way (a
  // record whose bytes are damaged, its frame line whole).  A frame is
  // hashed only when its length fits a change record (the first line and
  // the value lines of a stored step): the search hashes at most two
  // records' length per frame line it meets.  npos when there is none.
  auto next_whole = [&](std::size_t from, std::uint64_t& after) {
    std::uint64_t n = 0, stated = 0, last = chain;
    if (frame_at(bytes, from, n, stated)) last = stated;
    for (std::size_t at = bytes.find('@', from + 1); at != std::string::npos; at = bytes.find('@', at + 1)) {
      if (!frame_at(bytes, at, n, stated)) continue;
      for (const std::uint64_t seed : {chain, last}) {
        std::size_t end = at;
        std::string_view p;
        std::uint64_t h = 0;
        journal_change probe;
        if (next_record(bytes, end, p, h, chained ? seed : journal_hash_start, max_payload) &&
            read_change(p, nsteps, static_cast<int>(nvalues), probe)) {
          after = seed;
          return at;
        }
        if (!chained || last == chain) break;
      }
      last = stated;
    }
    return std::string::npos;
  };
  while (pos < bytes.size()) {
    std::size_t at = pos;
    std::uint64_t h = 0;
    ++record;
    if (next_record(bytes, at, payload, h, chained ? chain : journal_hash_start) &&
        read_change(payload, nsteps, static_cast<int>(nvalues), c)) {
      chain = h;
      const std::size_t i = static_cast<std::size_t>(c.step - 1);
      if (done[i]) {
        damage(pos, at, c.step);
      } else {
        done[i] = c.kind == 'S';
        changes.push_back(std::move(c));
      }
      pos = at;
      continue;
    }
    std::uint64_t after = chain;
    const std::size_t next = next_whole(pos, after);
    if (next == std::string::npos) {
      note.cut = true;
      break;
    }
    damage(pos, next, 0);
    chain = after;
    pos = next;
  }
  if (note.damaged > 0) {
    note.text += "; it is damaged: record " + std::to_string(note.damaged_record) + " (bytes " +
                 std::to_string(note.damaged_from + 1) + "-" + std::to_string(note.damaged_to);
    if (note.damaged_step > 0)
      note.text += ", step " + std::to_string(note.damaged_step) + " changed after it was done";
    note.text += ")" + and_more(note.damaged) + " left out, the whole records behind applied";
  }
  return changes;
}

// Version 3, from byte `pos` behind the first record of the journal `id`:
// every whole record of this journal, wherever it stands, applied in the
// order of the numbers.  A record checks itself alone (its hash covers the
// journal's identity, its number and its payload), so the reading finds
// the next whole record at whatever byte it begins behind bytes that do
// not read, and damage costs only the records it hit.  Left out, each a
// piece of damage named in the note (the first, and how many more): bytes
// that are no whole record with whole records behind them (the records of
// this journal missing there are named: the record a damaged byte hit), a
// whole record of another journal, a second record of a number (the first
// applied), a whole record that is no change, and a change of a done step.
// A record of a number missing where no bytes stand (taken out whole) is
// named too.  Bytes behind the last whole record are the cut end.  Records
// found behind one of a higher number (moved) are applied in the order of
// the numbers and named, but cost nothing.
std::vector<journal_change> load_framed(journal_scan& sc, std::size_t pos, std::uint64_t id, journal_note& note) {
  const std::string_view bytes = sc.bytes;
  struct own_rec {
    int number = 0;
    journal_change c;
    std::size_t from = 0, to = 0;
  };
  enum piece_kind { lost, foreign, no_change, repeat, done_step, missing };
  struct piece {
    piece_kind kind;
    std::size_t from = 0, to = 0;
    int number = 0, step = 0;    // the record left out (no_change, repeat, done_step) and the step it changes
    int first = 0, last = 0;     // the records of this journal missing there (lost, foreign, missing)
  };
  std::vector<own_rec> own;        // whole records of this journal that are changes, in the order of the bytes
  std::vector<piece> pieces;
  std::vector<std::uint64_t> present{1};  // numbers of whole records of this journal (the first is 1)
  // Between two whole records of this journal (in the order of the bytes),
  // the pieces that stand there: the records missing between their numbers
  // are named with the first of them.
  struct gap {
    std::size_t first_piece;
    std::uint64_t before;  // the number of the record before them
    std::size_t at;        // where a record after them begins (missing records without bytes are placed there)
    std::uint64_t after;   // its number (0: none behind them)
  };
  std::vector<gap> gaps;
  std::uint64_t before = 1;
  std::size_t gap_start = 0;  // the first piece since the last whole record of this journal
  auto close_gap = [&](std::size_t at, std::uint64_t after) {
    gaps.push_back({gap_start, before, at, after});
    gap_start = pieces.size();
  };

  frame3 f;
  auto next_whole = [&](std::size_t from) {
    for (std::size_t at = bytes.find('@', from); at != std::string_view::npos; at = bytes.find('@', at + 1))
      if (whole3_at(bytes, at, sc.max_payload, f)) return at;
    return std::string_view::npos;
  };
  while (pos < bytes.size()) {
    if (!whole3_at(bytes, pos, sc.max_payload, f)) {
      const std::size_t next = next_whole(pos + 1);
      if (next == std::string_view::npos) {
        note.cut = true;
        break;
      }
      pieces.push_back({lost, pos, next});
      pos = next;
      continue;
    }
    if (f.id != id) {
      pieces.push_back({foreign, pos, f.end});
    } else {
      const int number = f.number <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(f.number) : 0;
      present.push_back(f.number);
      close_gap(pos, f.number);
      before = f.number;
      journal_change c;
      if (number >= 2 && read_change(f.payload, sc.nsteps, static_cast<int>(sc.nvalues), c)) {
        own.push_back({number, std::move(c), pos, f.end});
      } else {
        pieces.push_back({no_change, pos, f.end, number});
        gap_start = pieces.size();
      }
    }
    pos = f.end;
  }
  close_gap(pos, 0);

  // The records missing in a stretch of numbers (a, b): the first and the
  // last number there that no whole record of this journal has (0: none).
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  const std::uint64_t highest = present.back();
  auto missing_in = [&](std::uint64_t a, std::uint64_t b, int& first, int& last) {
    first = last = 0;
    b = std::min(b, highest + 1);
    if (a >= INT_MAX || b <= a + 1) return;
    std::uint64_t m = a + 1;
    for (auto it = std::lower_bound(present.begin(), present.end(), m); it != present.end() && *it == m; ++it) ++m;
    if (m >= b) return;
    std::uint64_t l = b - 1;
    for (auto it = std::upper_bound(present.begin(), present.end(), l); it != present.begin() && *(it - 1) == l; --it)
      --l;
    first = static_cast<int>(m);
    last = static_cast<int>(std::min<std::uint64_t>(l, INT_MAX));
  };
  const std::size_t scanned = pieces.size();  // the pieces the bytes gave
  for (const gap& g : gaps) {
    int first = 0, last = 0;
    missing_in(g.before, g.after == 0 ? highest + 1 : g.after, first, last);
    if (first == 0) continue;
    if (g.first_piece < scanned && (g.after == 0 || pieces[g.first_piece].from < g.at)) {
      pieces[g.first_piece].first = first;
      pieces[g.first_piece].last = last;
    } else if (g.after != 0) {
      pieces.push_back({missing, g.at, g.at, 0, 0, first, last});
    }
  }

  // The changes in the order of their numbers; a second record of a number
  // and a change of a done step are left out.
  std::vector<std::size_t> order(own.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return own[a].number < own[b].number; });
  std::vector<bool> left_out(own.size(), false);
  std::vector<journal_change> changes;
  for (std::size_t k = 0; k < order.size(); ++k) {
    own_rec& r = own[order[k]];
    if (k > 0 && own[order[k - 1]].number == r.number) {
      pieces.push_back({repeat, r.from, r.to, r.number});
      left_out[order[k]] = true;
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(r.c.step - 1);
    if (sc.done[i]) {
      pieces.push_back({done_step, r.from, r.to, r.number, r.c.step});
      left_out[order[k]] = true;
      continue;
    }
    sc.done[i] = r.c.kind == 'S';
    changes.push_back(r.c);
  }
  // Records that stand behind one of a higher number.
  int highest_seen = 0;
  std::size_t first_moved = own.size();
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (left_out[i] && own[i].number <= highest_seen) continue;
    if (own[i].number < highest_seen) {
      if (note.misplaced++ == 0) first_moved = i;
    } else {
      highest_seen = own[i].number;
    }
  }

  std::stable_sort(pieces.begin(), pieces.end(), [](const piece& a, const piece& b) { return a.from < b.from; });
  note.damaged = static_cast<int>(pieces.size());
  if (!pieces.empty()) {
    const piece& p = pieces.front();
    note.damaged_record = p.number > 0 ? p.number : p.first;
    note.damaged_from = p.from;
    note.damaged_to = p.to;
    note.damaged_step = p.step;
    const std::string span = "bytes " + std::to_string(p.from + 1) + "-" + std::to_string(p.to);
    const std::string records = p.first == 0         ? std::string()
                                : p.last > p.first ? "records " + std::to_string(p.first) + "-" + std::to_string(p.last)
                                                   : "record " + std::to_string(p.first);
    std::string what;
    switch (p.kind) {
      case lost: what = records.empty() ? span + " (no record of it)" : records + " (" + span + ")"; break;
      case foreign:
        what = records.empty() ? "a record of another journal (" + span + ")"
                               : records + " (" + span + ": a record of another journal)";
        break;
      case no_change: what = "record " + std::to_string(p.number) + " (" + span + ")"; break;
      case repeat: what = "record " + std::to_string(p.number) + " (" + span + ", a second copy)"; break;
      case done_step:
        what = "record " + std::to_string(p.number) + " (" + span + ", step " + std::to_string(p.step) +
               " changed after it was done)";
        break;
      case missing: what = records + " (no bytes of it are left)"; break;
    }
    note.text += "; it is damaged: " + what + and_more(note.damaged) + " left out, the whole records behind applied";
  }
  if (note.misplaced > 0) {
    const own_rec& m = own[first_moved];
    note.text += "; record " + std::to_string(m.number) + " (bytes " + std::to_string(m.from + 1) + "-" +
                 std::to_string(m.to) + ")" + and_more(note.misplaced) +
                 " stood behind a record of a higher number, applied in the order of the numbers";
  }
  return changes;
}

}  // namespace

std::vector<journal_change> load_journal(std::string_view restart_name, std::string_view restart_bytes,
                                         const restart_head& head, const std::vector<int>& istepfl,
                                         journal_note& note, std::optional<std::vector<journal_change>>* stale) {
  note = journal_note{};
  if (stale != nullptr) stale->reset();
  note.file = restart_journal_name(restart_name);
  std::string bytes;
  if (const int err = read_bytes(note.file, bytes); err != 0) {
    // None, or one that is there but cannot be read (a named pipe, a
    // directory, no permission): its changes cannot be known.
    if (err != ENOENT) {
      note.state = journal_unusable;
      note.error = err;
      note.text = note.file + " cannot be read: " + input_reason(note.file, err);
    }
    return {};
  }
  const std::string restart(trim_both(restart_name));

  // The first record: the file it extends, in the frame of version 3 or
  // in that of versions 1 and 2.
  std::size_t pos = 0;
  std::uint64_t size = 0, hash = 0, nvalues = 0, chain = 0, id = 0;
  frame3 f;
  std::string_view payload;
  if (whole3_at(bytes, 0, max_head, f) && f.number == 1 && head_of(f.payload, size, hash, nvalues) == 3) {
    note.version = 3;
    id = f.id;
    pos = f.end;
  } else if (next_record(bytes, pos, payload, chain, journal_hash_start, max_head)) {
    note.version = head_of(payload, size, hash, nvalues);
    if (note.version == 3) note.version = 0;  // a first line of version 3 in the frame of version 2
  }
  if (note.version == 0) {
    note.state = journal_unreadable;
    note.text = note.file + " not used: it is no journal of a restart file";
    return {};
  }
  // The records behind the first, read as changes of this file; `done`:
  // the steps a record may no longer change.
  const auto read_changes = [&](const std::vector<int>& done, journal_note& found) {
    journal_scan sc;
    sc.bytes = bytes;
    sc.nsteps = head.nd * (head.nummodes > 0 ? head.nummodes : head.nvar);
    sc.nvalues = nvalues;
    // The first line of a change and the value lines of a stored step.
    sc.max_payload = 64 + (nvalues + 3) / 4 * 81;
    sc.done.assign(static_cast<std::size_t>(std::max(sc.nsteps, 0)), false);
    for (std::size_t i = 0; i < sc.done.size() && i < done.size(); ++i) sc.done[i] = done[i] == 1;
    return found.version == 3 ? load_framed(sc, pos, id, found)
                              : load_chained(sc, pos, chain, found.version == 2, found);
  };
  const bool same_values = nvalues == static_cast<std::uint64_t>(journal_values_per_step(head));
  if (size != restart_bytes.size() || hash != journal_hash(restart_bytes) || !same_values) {
    note.state = journal_stale;
    note.text = note.file + " not used: it belongs to another version of " + restart;
    if (stale != nullptr && same_values) {
      // Its changes as it holds them (the file's done steps are those it
      // may have stored); only a journal without damage tells them all.
      journal_note found;
      found.version = note.version;
      std::vector<journal_change> changes = read_changes({}, found);
      if (found.damaged == 0) *stale = std::move(changes);
    }
    return {};
  }

  std::vector<journal_change> changes = read_changes(istepfl, note);
  note.state = journal_applied;
  note.records = static_cast<int>(changes.size());
  // The readings said only what they found of the damage.
  note.text = note.file + ": " + std::to_string(note.records) + " changes applied to " + restart + note.text;
  if (note.cut) note.text += "; its end is cut (a qvkdc stopped while it wrote) and not used";
  return changes;
}

std::string restart_journal_kept_name(std::string_view restart_name, std::string_view kind, int k) {
  std::string name = restart_journal_name(restart_name) + "." + std::string(kind);
  if (k > 0) name += "." + std::to_string(k);
  return name;
}

std::string keep_journal(std::string_view restart_name, std::string_view kind) {
  const std::string journal = restart_journal_name(restart_name);
  std::string bytes;
  bool read = false;
  for (int k = 0; k <= max_kept; ++k) {
    const std::string name = restart_journal_kept_name(restart_name, kind, k);
    // A second link to the journal takes only a free name (never one
    // through a link) and is whole at once; where the file system has no
    // hard links, a copy made whole under a new name.
    if (::link(journal.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV && errno != EMLINK) return {};
    if (!read) {
      if (const int err = read_bytes(journal, bytes); err != 0) {
        errno = err;
        return {};
      }
    }
    read = true;
    if (write_new_file_whole(name, bytes)) return name;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

bool copy_journal(std::string_view from_restart, std::string_view to_restart) {
  std::string bytes;
  // A regular file that cannot be read fails the copy (its changes would
  // be lost with the file it extends); a directory or a named pipe under
  // the name holds no journal, and there is nothing to copy.
  if (const int err = read_bytes(restart_journal_name(from_restart), bytes); err != 0) {
    errno = err;
    return err == ENOENT || err == EISDIR || err == EINVAL;
  }
  return write_new_file_whole(restart_journal_name(to_restart), bytes);  // a new name, never through a link
}

void remove_journal(std::string_view restart_name) {
  const std::string name = restart_journal_name(restart_name);
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
}

void journal_flags(const std::vector<journal_change>& changes, std::vector<int>& istepfl,
                   std::vector<std::string>& nvmach) {
  for (const journal_change& c : changes) {
    const std::size_t i = static_cast<std::size_t>(c.step - 1);
    if (i >= istepfl.size()) continue;
    istepfl[i] = c.kind == 'H' ? -1 : c.kind == 'O' ? 0 : 1;
    if (c.kind == 'H' && i < nvmach.size()) nvmach[i] = c.node;
  }
}

namespace {

// Where the values of the stored step `c` go, in the order of its record
// (file extents: dipols (3, nvar, nd), ...): nullptr for a value beyond an
// array's extent.
std::vector<double*> value_places(const journal_change& c, const restart_head& head, dmatrix& gradients,
                                  dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten) {
  const sets_of_file sets = sets_of(head);
  const int nd = head.nd;
  const int coord = (c.step - 1) / nd + 1, point = (c.step - 1) % nd + 1;
  std::vector<double*> at;
  // The next n values: component 1 .. n of `a` at frequency f.
  auto take = [&](dmatrix& a, int n, int f) {
    const bool room = !a.empty() && coord <= a.extent(2) && point <= a.extent(3) && f <= a.extent(4) &&
                      n <= a.extent(1);
    for (int i = 1; i <= n; ++i) at.push_back(room ? &a(i, coord, point, f) : nullptr);
  };
  take(dipols, 3, 1);
  if (head.nummodes == 0) take(gradients, head.nvar, 1);
  for (int f = 1; f <= sets.nf; ++f) take(pols, 8, f);
  if (!sets.oa) return at;
  for (int f = 1; f <= sets.nf; ++f) take(gtenlao, 9, f);
  for (int f = 1; f <= sets.nf; ++f) take(gtenao, 9, f);
  for (int f = 1; f <= sets.nf; ++f) take(aten, 27, f);
  return at;
}

}  // namespace

void journal_values(const std::vector<journal_change>& changes, const restart_head& head, dmatrix& gradients,
                    dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten) {
  for (const journal_change& c : changes) {
    if (c.kind != 'S') continue;
    const std::vector<double*> at = value_places(c, head, gradients, dipols, pols, gtenlao, gtenao, aten);
    for (std::size_t k = 0; k < at.size() && k < c.values.size(); ++k)
      if (at[k] != nullptr) *at[k] = c.values[k];
  }
}

bool journal_results_stand(const std::vector<journal_change>& changes, const restart_head& head,
                           const std::vector<int>& istepfl, dmatrix& gradients, dmatrix& dipols, dmatrix& pols,
                           dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten) {
  for (const journal_change& c : changes) {
    if (c.kind != 'S') continue;
    const std::size_t i = static_cast<std::size_t>(c.step - 1);
    if (i >= istepfl.size() || istepfl[i] != 1) return false;
    const std::vector<double*> at = value_places(c, head, gradients, dipols, pols, gtenlao, gtenao, aten);
    if (at.size() != c.values.size()) return false;
    for (std::size_t k = 0; k < at.size(); ++k)
      if (at[k] == nullptr || *at[k] != c.values[k]) return false;
  }
  return true;
}

}  // namespace qvk
