// The journal of a restart file: its records (written by qvkdc's master)
// and the readers' side, which applies it to the file it names.
#include "control/qvk_restart_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/qvk_format.h"
#include "foundation/qvk_tools.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk {

namespace {

// The first line of a journal: version 2 chains its records (each record's
// hash continues the one before); version 1, the journal of QVK before
// that, is read as it was written (each record's hash its own).
constexpr std::string_view journal_title = "qvk restart journal 2";
constexpr std::string_view journal_title_unchained = "qvk restart journal 1";
constexpr std::string_view values_format = "(4D20.10)";
constexpr std::size_t max_frame_line = 64;  // "@ <n> <h>\n" is far shorter
constexpr int max_kept = 999;               // kept damaged journals of one file: .damaged, .damaged.1 .. .999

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

// The next word of `line` from `pos` (words separated by one blank).
std::string_view word(std::string_view line, std::size_t& pos) {
  const std::size_t end = std::min(line.find(' ', pos), line.size());
  const std::string_view w = line.substr(pos, end - pos);
  pos = end + 1;
  return w;
}

// The frame line "@ <n> <h>" at `pos` of `bytes`: the payload's length and
// the hash it states; false when no frame line begins there.
bool frame_at(std::string_view bytes, std::size_t pos, std::uint64_t& n, std::uint64_t& h) {
  const std::size_t nl = bytes.find('\n', pos);
  if (nl == std::string_view::npos || nl - pos > max_frame_line) return false;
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

// The file's bytes; false when it is missing (or no regular file: a
// journal is only ever one) or cannot be read.
bool read_bytes(const std::string& name, std::string& bytes) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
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

std::uint64_t journal_hash(std::string_view bytes, std::uint64_t h) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

journal_rec journal_record(std::string_view payload, std::uint64_t after) {
  journal_rec r;
  r.hash = journal_hash(payload, after);
  r.text = "@ " + std::to_string(payload.size()) + " " + hex16(r.hash) + "\n" + std::string(payload);
  return r;
}

journal_rec journal_head(std::uint64_t size, std::uint64_t hash, int nvalues) {
  return journal_record(std::string(journal_title) + "\nrestart " + std::to_string(size) + " " + hex16(hash) +
                        "\nvalues " + std::to_string(nvalues) + "\n");
}

journal_rec journal_handed_out(std::uint64_t after, int step, std::string_view node) {
  return journal_record("H " + std::to_string(step) + " " + fixed_width(node, 8) + "\n", after);
}

journal_rec journal_reopened(std::uint64_t after, int step) {
  return journal_record("O " + std::to_string(step) + "\n", after);
}

journal_rec journal_stored(std::uint64_t after, int step, std::span<const double> values) {
  return journal_record("S " + std::to_string(step) + "\n" + restart_values_text(values), after);
}

std::string restart_values_text(std::span<const double> values) {
  const std::vector<fitem> items(values.begin(), values.end());
  return fwrite(values_format, items);
}

int journal_values_per_step(const restart_head& head) {
  const sets_of_file s = sets_of(head);
  return 3 + (head.nummodes == 0 ? head.nvar : 0) + s.nf * (s.oa ? 8 + 9 + 9 + 27 : 8);
}

std::vector<journal_change> load_journal(std::string_view restart_name, std::string_view restart_bytes,
                                         const restart_head& head, const std::vector<int>& istepfl,
                                         journal_note& note) {
  note = journal_note{};
  note.file = restart_journal_name(restart_name);
  std::vector<journal_change> changes;
  std::string bytes;
  if (!read_bytes(note.file, bytes)) return changes;
  const std::string restart(trim_both(restart_name));

  // The first record: the file it extends.
  std::size_t pos = 0;
  std::string_view payload;
  std::vector<std::string_view> lines;
  std::uint64_t size = 0, hash = 0, nvalues = 0, chain = 0;
  std::size_t k1 = 0, k2 = 0;
  if (!next_record(bytes, pos, payload, chain) || !lines_of(payload, lines) || lines.size() != 3 ||
      (lines[0] != journal_title && lines[0] != journal_title_unchained) || word(lines[1], k1) != "restart" ||
      !number_of(word(lines[1], k1), size) || !number_of(word(lines[1], k1), hash, 16) ||
      word(lines[2], k2) != "values" || !number_of(word(lines[2], k2), nvalues)) {
    note.state = journal_unreadable;
    note.text = note.file + " not used: it is no journal of a restart file";
    return changes;
  }
  if (size != restart_bytes.size() || hash != journal_hash(restart_bytes) ||
      nvalues != static_cast<std::uint64_t>(journal_values_per_step(head))) {
    note.state = journal_stale;
    note.text = note.file + " not used: it belongs to another version of " + restart;
    return changes;
  }
  const bool chained = lines[0] == journal_title;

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
  const int nsteps = head.nd * (head.nummodes > 0 ? head.nummodes : head.nvar);
  std::vector<bool> done(static_cast<std::size_t>(nsteps), false);
  for (std::size_t i = 0; i < done.size() && i < istepfl.size(); ++i) done[i] = istepfl[i] == 1;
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
  const std::uint64_t max_payload = 64 + (nvalues + 3) / 4 * 81;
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
  note.state = journal_applied;
  note.records = static_cast<int>(changes.size());
  note.text = note.file + ": " + std::to_string(note.records) + " changes applied to " + restart;
  if (note.damaged > 0) {
    note.text += "; it is damaged: record " + std::to_string(note.damaged_record) + " (bytes " +
                 std::to_string(note.damaged_from + 1) + "-" + std::to_string(note.damaged_to);
    if (note.damaged_step > 0)
      note.text += ", step " + std::to_string(note.damaged_step) + " changed after it was done";
    note.text += ")";
    if (note.damaged > 1) note.text += " and " + std::to_string(note.damaged - 1) + " more";
    note.text += " left out, the whole records behind applied";
  }
  if (note.cut) note.text += "; its end is cut (a qvkdc stopped while it wrote) and not used";
  return changes;
}

std::string restart_journal_damaged_name(std::string_view restart_name, int k) {
  std::string name = restart_journal_name(restart_name) + ".damaged";
  if (k > 0) name += "." + std::to_string(k);
  return name;
}

std::string keep_damaged_journal(std::string_view restart_name) {
  const std::string journal = restart_journal_name(restart_name);
  std::string bytes;
  bool read = false;
  for (int k = 0; k <= max_kept; ++k) {
    const std::string name = restart_journal_damaged_name(restart_name, k);
    // A second link to the journal takes only a free name (never one
    // through a link) and is whole at once; where the file system has no
    // hard links, a copy made whole under a new name.
    if (::link(journal.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV && errno != EMLINK) return {};
    if (!read && !read_bytes(journal, bytes)) return {};
    read = true;
    if (write_new_file_whole(name, bytes)) return name;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

bool copy_journal(std::string_view from_restart, std::string_view to_restart) {
  std::string bytes;
  if (!read_bytes(restart_journal_name(from_restart), bytes)) return true;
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

void journal_values(const std::vector<journal_change>& changes, const restart_head& head, dmatrix& gradients,
                    dmatrix& dipols, dmatrix& pols, dmatrix& gtenlao, dmatrix& gtenao, dmatrix& aten) {
  const sets_of_file sets = sets_of(head);
  const int nd = head.nd;
  for (const journal_change& c : changes) {
    if (c.kind != 'S') continue;
    const int coord = (c.step - 1) / nd + 1, point = (c.step - 1) % nd + 1;
    std::size_t k = 0;
    // The next n values into component 1 .. n of `a` at frequency f (skipped when `a` has no room).
    auto take = [&](dmatrix& a, int n, int f) {
      const bool room = !a.empty() && coord <= a.extent(2) && point <= a.extent(3) && f <= a.extent(4) &&
                        n <= a.extent(1);
      for (int i = 1; i <= n; ++i, ++k)
        if (room) a(i, coord, point, f) = c.values[k];
    };
    take(dipols, 3, 1);
    if (head.nummodes == 0) take(gradients, head.nvar, 1);
    for (int f = 1; f <= sets.nf; ++f) take(pols, 8, f);
    if (!sets.oa) continue;
    for (int f = 1; f <= sets.nf; ++f) take(gtenlao, 9, f);
    for (int f = 1; f <= sets.nf; ++f) take(gtenao, 9, f);
    for (int f = 1; f <= sets.nf; ++f) take(aten, 27, f);
  }
}

}  // namespace qvk
