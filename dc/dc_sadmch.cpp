#include "dc/dc_sadmch.h"

#include <algorithm>
#include <cstring>

#include "dc/dc_memmgr.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "foundation/qvk_format.h"
#include "qcfiles/qvk_keyline.h"

namespace qvk::dc {

namespace {

int nrec = 0;  // one counter for both chains

void put_text(int rec, int field, std::string_view s, std::size_t n) {
  const std::string t = fixed_width(s, n);
  for (std::size_t k = 0; k < n / 4; ++k) {
    int v;
    std::memcpy(&v, t.data() + 4 * k, 4);
    sw(rec, field + static_cast<int>(k)) = v;
  }
}

std::string get_text(int rec, int field, std::size_t n) {
  std::string t(n, ' ');
  for (std::size_t k = 0; k < n / 4; ++k) {
    const int v = sw(rec, field + static_cast<int>(k));
    std::memcpy(t.data() + 4 * k, &v, 4);
  }
  return t;
}

}  // namespace

int& sw(int rec, int field) { return is(rec + field); }

void sadmch_new(int& head, std::string_view name, std::string_view tag) {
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
    for (; q != 0; lastrec = q, q = sw(q, sadm::next)) {
      if (sw(q, sadm::nodf) == st_removed) {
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
  for (int f = 1; f <= 15; ++f) {
    if (f != sadm::jobno) sw(p, f) = 0;
  }
  put_text(p, sadm::pmsg, "", 40);  // the pool does not clear a new block
  sw(p, sadm::nodf) = st_wait;
  sw(p, sadm::jobno) = number;
  ints.found = p;
}

void sadmch_fname(int start, std::string_view name) {
  ints.found = 0;
  const std::string want = fixed_width(name, 40);
  for (int q = start; q != 0; q = sw(q, sadm::next)) {
    if (get_text(q, sadm::name, 40) == want) {
      ints.found = q;
      return;
    }
  }
}

void sadmch_fnum(int number) {
  ints.found = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    if (sw(q, sadm::jobno) == number) {
      ints.found = q;
      return;
    }
  }
}

void sadmch_ftid(int tid) {
  ints.found = 0;
  for (int q = ints.taskhead; q != 0; q = sw(q, sadm::next)) {
    if (sw(q, sadm::tid) == tid) {
      ints.found = q;
      return;
    }
  }
}

std::string sadmch_gname(int rec, std::size_t len) { return fixed_width(get_text(rec, sadm::name, 40), len); }

std::string sadmch_gpmsg(int rec, std::size_t len) {
  std::string t = fixed_width(get_text(rec, sadm::pmsg, 40), len);
  for (char& c : t) {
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

void sadmch_reset() { nrec = 0; }

}  // namespace qvk::dc
