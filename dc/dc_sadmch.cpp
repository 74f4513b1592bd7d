/*
 * Keeps task records in the integer pool `is`. Each record is a block of sadm::words ints,
 * addressed by its pool index plus a field offset through sw. Records are chained through their
 * next field from a head. sadmch_new either reuses the first removed record, which keeps its job
 * number, or appends a new one numbered from a file-level counter. Texts are stored four
 * characters per int. Every state change goes through set_state, which checks it against a fixed
 * transition table and logs it to unit 41. A host-to-limit map sits beside the records, and
 * sadmch_reset clears it together with the counter.
 */
#include "dc/dc_sadmch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "dc/dc_comm.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

// Numbers go 1, 2, 3 for appended records; a reused record keeps its old number, so the counter is
// not advanced.
int nrec = 0;  // one counter for both chains

// std::less<> allows lookup by string_view without building a std::string.
std::map<std::string, int, std::less<>>& limits() {  // host name -> load limit of its line
  static std::map<std::string, int, std::less<>> m;
  return m;
}

// The text is padded or cut to n, then copied four bytes into each int. Only n/4 ints are written,
// so the 40- and 8-character fields take 10 and 2 ints.
void put_text(int rec, int field, std::string_view s, std::size_t n) {
  const std::string t = fixed_width(s, n);
  for (std::size_t k = 0; k < n / 4; ++k) {
    int v;
    std::memcpy(&v, t.data() + 4 * k, 4);
    sw(rec, field + static_cast<int>(k)) = v;
  }
}

// Starts from n blanks, so characters past the last whole int stay blank.
std::string get_text(int rec, int field, std::size_t n) {
  std::string t(n, ' ');
  for (std::size_t k = 0; k < n / 4; ++k) {
    const int v = sw(rec, field + static_cast<int>(k));
    std::memcpy(t.data() + 4 * k, &v, 4);
  }
  return t;
}

}  // namespace

// Returns a reference so callers can write fields in place.
int& sw(int rec, int field) { return is(rec + field); }

task_state state_of(int rec) { return static_cast<task_state>(sw(rec, sadm::nodf)); }
pending command_of(int rec) { return static_cast<pending>(sw(rec, sadm::cmd)); }
void set_command(int rec, pending c) { sw(rec, sadm::cmd) = static_cast<int>(c); }

std::string state_word(task_state s) {
  switch (s) {
    case task_state::unf: return "unf ";
    case task_state::nans: return "nans";
    case task_state::wait: return "wait";
    case task_state::run: return "run ";
    case task_state::rdy: return "rdy ";
    case task_state::dead: return "dead";
    case task_state::done: return "done";
    case task_state::chk: return "chk ";
    case task_state::pvme: return "pvme";
    default: return "    ";
  }
}

bool out_of_work(task_state s) { return s == task_state::dead || s == task_state::done || s == task_state::removed; }

namespace {

// dead and done can be reached from any state except removed. Otherwise the path is wait -> unf ->
// rdy -> run -> chk -> rdy. run may also go to nans, unf to pvme, and removed back to wait when a
// record is reused.
bool allowed(task_state from, task_state to) {
  using ts = task_state;
  if (to == ts::dead || to == ts::done) return from != ts::removed;
  switch (from) {
    case ts::wait: return to == ts::unf || to == ts::removed;
    case ts::unf: return to == ts::rdy || to == ts::pvme || to == ts::removed;
    case ts::pvme: return to == ts::removed;
    case ts::rdy: return to == ts::run;
    case ts::run: return to == ts::chk || to == ts::nans;
    case ts::chk: return to == ts::rdy;
    case ts::dead: return to == ts::removed;
    case ts::removed: return to == ts::wait;
    default: return false;
  }
}

}  // namespace

void set_state(int rec, task_state to, std::string_view why) {
  const task_state from = state_of(rec);
  // Changing to the same state does nothing and logs nothing.
  if (from == to) return;
  // A change the table forbids is reported through errex, naming both states and the reason.
  if (!allowed(from, to)) {
    errex("task " + std::to_string(sw(rec, sadm::jobno)) + ": no change from " + state_word(from) + " to " +
          state_word(to) + " (" + std::string(why) + ")");
  }
  sw(rec, sadm::nodf) = static_cast<int>(to);
  std::ostream& log = unit(41);
  log << "  state| task " << sw(rec, sadm::jobno) << " " << std::string(trim_right(get_text(rec, sadm::name, 40)))
      << ": " << trim_right(state_word(from)) << " -> " << trim_right(state_word(to)) << " (" << why << ")\n";
}

// Example: in a chain numbered 1, 2, 3 where 2 is removed, the fresh block is handed back and
// record 2 is reused. It keeps number 2 and starts again in state wait.
int sadmch_new(int& head, std::string_view name, std::string_view tag) {
  int p = 0;
  memmgr(2, "sadmch", p, sadm::words);
  put_text(p, sadm::name, name, 40);
  put_text(p, sadm::tag, tag, 8);
  std::ostream& log = unit(41);
  lput(log, {" sadmch| [new] at ", p});
  log << "        | " << get_text(p, sadm::name, 40) << "\n";
  log << "        | " << get_text(p, sadm::tag, 8) << "\n";
  sw(p, sadm::next) = 0;
  int number = 0;
  if (head == 0) {
    head = p;
    number = ++nrec;
  } else {
    int q = head, lastrec = 0, reuse = 0;
    // Stops at the first removed record. When there is none, lastrec ends as the tail of the
    // chain, where the new block is linked.
    for (; q != 0; lastrec = q, q = sw(q, sadm::next)) {
      if (state_of(q) == task_state::removed) {
        reuse = q;
        break;
      }
    }
    if (reuse != 0) {
      int loc = p;
      memmgr(4, "sadmch", loc, 0);
      put_text(reuse, sadm::name, name, 40);
      put_text(reuse, sadm::tag, tag, 8);
      p = reuse;
      number = sw(p, sadm::jobno);
    } else {
      sw(lastrec, sadm::next) = p;
      number = ++nrec;
    }
  }
  // Fields 1 to 15 are cleared except jobno, which a reused record keeps.
  for (int f = 1; f <= 15; ++f) {
    if (f != sadm::jobno) sw(p, f) = 0;
  }
  put_text(p, sadm::pmsg, "", 40);  // the pool does not clear a new block
  sw(p, sadm::nodf) = static_cast<int>(task_state::wait);
  sw(p, sadm::jobno) = number;
  return p;
}

// Matches the whole 40-character blank-padded name, starting from any record in the chain.
int sadmch_fname(int start, std::string_view name) {
  const std::string want = fixed_width(name, 40);
  for (int q = start; q != 0; q = sw(q, sadm::next))
    if (get_text(q, sadm::name, 40) == want) return q;
  return 0;
}

int sadmch_fnum(int number) {
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (sw(q, sadm::jobno) == number) return q;
  return 0;
}

int sadmch_ftid(int tid) {
  // Cleared tid fields hold 0, so a tid of 0 or less never finds a record.
  if (tid <= 0) return 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next))
    if (sw(q, sadm::tid) == tid) return q;
  return 0;
}

std::string sadmch_gname(int rec, std::size_t len) { return fixed_width(get_text(rec, sadm::name, 40), len); }

std::string sadmch_gpmsg(int rec, std::size_t len) {
  std::string t = fixed_width(get_text(rec, sadm::pmsg, 40), len);
  for (char& c : t) {
    // Control characters become blanks so the message prints on one line.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return t;
}

void sadmch_spmsg(int rec, std::string_view text) { put_text(rec, sadm::pmsg, text, 40); }
void sadmch_sname(int rec, std::string_view text) { put_text(rec, sadm::name, text, 40); }
std::string sadmch_gtag(int rec) { return get_text(rec, sadm::tag, 8); }

void sadmch_dmp(std::ostream& os, int rec) {
  lput(os, {"       | SADMCH structure at ", rec});
  os << "    " << get_text(rec, sadm::name, 40) << "\n";
  os << "    " << get_text(rec, sadm::tag, 8) << "\n";
  const std::pair<const char*, int> rows[] = {{"       | next ", sadm::next}, {"       | tid  ", sadm::tid},
                                              {"       | tpid ", sadm::tpid}, {"       | nodf ", sadm::nodf},
                                              {"       | time ", sadm::time}, {"       | tmsg ", sadm::tmsg},
                                              {"       | last ", sadm::last}, {"       | mxlo ", sadm::mxlo},
                                              {"       | stpa ", sadm::stpa}, {"       | stpb ", sadm::stpb}};
  for (const auto& [label, f] : rows) lput(os, {label, sw(rec, f)});
  os.flush();
}

// Trailing blanks are trimmed when a name is stored and when it is looked up, so padded host names
// still match. A later call for the same name replaces its limit.
void set_listed_limit(std::string_view name, int limit) { limits()[std::string(trim_right(name))] = limit; }

int listed_limit(std::string_view name) {
  const auto it = limits().find(trim_right(name));
  // A host with no listed line gets 0.
  return it == limits().end() ? 0 : it->second;
}

void sadmch_reset() {
  nrec = 0;
  limits().clear();
}

}  // namespace qvk::dc
