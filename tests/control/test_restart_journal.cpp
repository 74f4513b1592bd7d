// The journal of a restart file as every reader takes it: read_restart (qvk,
// qvkdefine) and read_restart_all (the qvkdc master).  The fixture generator
// (tests/tools/qvkfix.py) writes a restart file with the state before some
// changes and the journal of those changes, from the journal's description;
// its truth is the state after them (in the layout the master writes, and
// in those of versions 2 and 1, left by QVK before it).  Then the journal
// cut or damaged in its last record, one of another file, no journal at
// all; damage before its end, records no master writes (a change of a done
// step, a record of another journal) in the layouts of versions 2 and 1;
// the journal going with a backup of its file and dropped by a new file;
// and the journal of today, each record checked alone: damaged at every
// byte, with records of other journals, records moved, repeated or gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_restart_journal.h"
#include "restart_test_util.h"

namespace qvk {
namespace {

namespace fs = std::filesystem;

using ctltest::CaptureCout;
using rsttest::qvkfix;
using rsttest::read_truth;
using rsttest::restart_read;

class RestartJournal : public ctltest::ControlDir {
 protected:
  std::string gen(const std::string& sub, const std::vector<std::string>& args) {
    const std::string d = (dir_ / sub).string();
    EXPECT_TRUE(qvkfix(d, args)) << "qvkfix.py failed";
    return d;
  }

  // Everything read_restart_all hands back.
  struct all_read {
    restart_head head;
    dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
    std::vector<int> istepfl;
    std::vector<std::string> nvmach;
    std::string fault;
    journal_note journal;
    int status = -1;
  };
  static all_read read_all(const std::string& file, int nf, bool raman, bool vroa) {
    all_read a;
    a.status = read_restart_all(file, nf, raman, vroa, a.head, a.gradients, a.dipols, a.pols, a.gtenlao, a.gtenao,
                                a.aten, a.istepfl, a.nvmach, a.fault, &a.journal);
    return a;
  }
  static std::vector<std::string> names_of(const rsttest::truth_entry& e) {
    std::vector<std::string> out;
    for (std::string t : e.t) out.push_back(t.erase(t.find_last_not_of(' ') + 1));
    return out;
  }
};

// Files of both header families, Cartesian and normal-mode runs, Raman and
// Turbomole optical activity (G' times the laser frequency in the file and
// in the journal), journals of the three versions (records framed with the
// journal's identity and number, as qvkdc writes them; chained; and the
// layout of QVK before that): the flags, names and every value after the
// journal are the generator's.
TEST_F(RestartJournal, ReadersApplyTheChangesOfTheJournal) {
  QVK_REQUIRE_NUMPY();
  struct journal_case {
    const char* name;
    std::vector<std::string> args;
    bool raman, vroa;
    int changes;  // records of the journal
    int status;   // of read_restart
  };
  const std::vector<journal_case> cases = {
      {"water, Raman, 5 points, qvk's form: results stored and a step reopened",
       {"--molecule", "water", "--numderiv", "2", "--ramanew", "1", "--dynfreq", "0.0773", "--open", "7-9",
        "--journal-stored", "2,5,36", "--journal-reopened", "8"},
       true, false, 8, restart_running},
      {"methane, Turbomole optical activity at two frequencies, qvkdc's form, a step handed out",
       {"--molecule", "methane", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1", "--family",
        "qvkdc", "--running", "3", "--journal-stored", "1,30", "--journal-running", "3"},
       false, true, 5, restart_running},
      {"ammonia, the last results of a finished run",
       {"--molecule", "ammonia", "--family", "qvkdc", "--journal-stored", "1-3,24"}, false, false, 8, restart_done},
      {"water, normal modes", {"--molecule", "water", "--modes", "all", "--journal-stored", "2,6"}, false, false, 4,
       restart_done},
      // Journals of versions 2 and 1, which an earlier QVK left in the middle of a run, are read as before.
      {"version 2: water, Raman, 5 points, qvk's form",
       {"--molecule", "water", "--numderiv", "2", "--ramanew", "1", "--dynfreq", "0.0773", "--open", "7-9",
        "--journal-stored", "2,5,36", "--journal-reopened", "8", "--journal-version", "2"},
       true, false, 8, restart_running},
      {"version 2: methane, Turbomole optical activity, qvkdc's form",
       {"--molecule", "methane", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1", "--family",
        "qvkdc", "--running", "3", "--journal-stored", "1,30", "--journal-running", "3", "--journal-version", "2"},
       false, true, 5, restart_running},
      {"version 1: water, Raman, 5 points, qvk's form",
       {"--molecule", "water", "--numderiv", "2", "--ramanew", "1", "--dynfreq", "0.0773", "--open", "7-9",
        "--journal-stored", "2,5,36", "--journal-reopened", "8", "--journal-version", "1"},
       true, false, 8, restart_running},
      {"version 1: methane, Turbomole optical activity, qvkdc's form",
       {"--molecule", "methane", "--vroaew", "2", "--dynfreq", "0.0773", "0.0856", "--progno", "1", "--family",
        "qvkdc", "--running", "3", "--journal-stored", "1,30", "--journal-running", "3", "--journal-version", "1"},
       false, true, 5, restart_running},
  };
  for (const journal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = gen("run" + std::to_string(&c - cases.data()), c.args);
    ASSERT_TRUE(fs::exists(d + "/restart.journal"));
    const auto truth = read_truth(d + "/qvkfix_truth.txt");
    const int nf = truth.at("nf").value();

    restart_read r;
    if (c.raman || c.vroa) r.ctrl.dynfreq.assign(static_cast<std::size_t>(nf), 0.0);
    std::ostringstream report;
    {
      CaptureCout quiet;
      r.read(d + "/restart", c.raman, c.vroa, &report);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.istepfl, truth.at("istepfl").ints());
    EXPECT_EQ(r.nvmach, names_of(truth.at("nvmach")));
    EXPECT_NE(report.str().find("   journal                   : " + d + "/restart.journal: " +
                                std::to_string(c.changes) + " changes applied to " + d + "/restart\n"),
              std::string::npos)
        << report.str();
    if (c.status == restart_done) {
      EXPECT_EQ(r.dipols, truth.at("dipols").array());
      if (truth.at("nummodes").value() == 0) {
        EXPECT_EQ(r.gradients, truth.at("gradients").array());
      }
    }

    all_read a = read_all(d + "/restart", nf, c.raman, c.vroa);
    ASSERT_EQ(a.status, restart_all_read) << a.fault;
    EXPECT_EQ(a.journal.state, journal_applied);
    EXPECT_EQ(a.journal.records, c.changes);
    EXPECT_FALSE(a.journal.cut);
    EXPECT_EQ(a.istepfl, truth.at("istepfl").ints());
    EXPECT_EQ(a.nvmach, names_of(truth.at("nvmach")));
    EXPECT_EQ(a.dipols, truth.at("dipols").array());
    if (truth.at("nummodes").value() == 0) {
      EXPECT_EQ(a.gradients, truth.at("gradients").array());
    }
    if (c.raman || c.vroa) {
      EXPECT_EQ(a.pols, truth.at("pols").array());
    }
    if (c.vroa) {
      EXPECT_EQ(a.gtenlao, truth.at("gtenlao").array());
      EXPECT_EQ(a.gtenao, truth.at("gtenao").array());
      EXPECT_EQ(a.aten, truth.at("aten").array());
    }
  }
}

// A journal whose last record is cut (at every byte of it, as a master
// killed while it wrote leaves it) or damaged is applied up to the record
// before; a journal of another version of the file, or a file that is no
// journal, is not used at all and said so; the restart file alone is read.
TEST_F(RestartJournal, AJournalIsUsedUpToItsLastWholeRecordAndOnlyWithItsOwnFile) {
  QVK_REQUIRE_NUMPY();
  // Water, steps 2 and 5 stored through the journal: records H2 S2 H5 S5.
  const std::string d = gen("water", {"--molecule", "water", "--family", "qvkdc", "--journal-stored", "2,5"});
  const auto truth = read_truth(d + "/qvkfix_truth.txt");
  const std::string restart = d + "/restart", journal = restart + ".journal";
  const std::string whole = slurp(journal), restart_text = slurp(restart);
  const std::size_t last = whole.rfind("@ ");  // the record of S5
  ASSERT_NE(last, std::string::npos);
  const dmatrix dipols = truth.at("dipols").array();
  const int nd = truth.at("nd").value();

  struct damage_case {
    std::string name;
    std::function<void()> edit;
    int state, records;
    bool cut;
  };
  std::vector<damage_case> cases;
  for (std::size_t at = last; at < whole.size(); ++at)
    cases.push_back({"cut after byte " + std::to_string(at), [&, at] { write(journal, whole.substr(0, at)); },
                     journal_applied, 3, at > last});
  cases.push_back({"a changed value in the last record", [&] {
                     std::string t = whole;
                     t[t.size() - 10] = t[t.size() - 10] == '1' ? '2' : '1';
                     write(journal, t);
                   },
                   journal_applied, 3, true});
  cases.push_back({"a record begun after the last", [&] { write(journal, whole + "@ 409 0123"); }, journal_applied, 4,
                   true});
  cases.push_back({"whole", [&] { write(journal, whole); }, journal_applied, 4, false});
  cases.push_back({"the restart file changed since", [&] {
                     write(journal, whole);
                     std::string t = restart_text;
                     t[5] = t[5] == 'x' ? 'y' : 'x';  // the title
                     write(restart, t);
                   },
                   journal_stale, 0, false});
  cases.push_back({"no journal: its first record cut", [&] { write(journal, whole.substr(0, 40)); },
                   journal_unreadable, 0, false});
  cases.push_back({"no journal: another file", [&] { write(journal, "journal\n"); }, journal_unreadable, 0, false});

  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    write(restart, restart_text);
    c.edit();
    const int applied = c.state == journal_applied ? c.records : 0;
    all_read a = read_all(restart, 1, false, false);
    ASSERT_EQ(a.status, restart_all_read) << a.fault;
    EXPECT_EQ(a.journal.state, c.state);
    EXPECT_EQ(a.journal.records, applied);
    EXPECT_EQ(a.journal.cut, c.cut);
    // Step 2 stored (records H2 S2), step 5 handed out (H5) or stored (S5).
    EXPECT_EQ(a.istepfl[1], applied >= 2 ? 1 : 0);
    EXPECT_EQ(a.istepfl[4], applied >= 4 ? 1 : applied == 3 ? -1 : 0);
    EXPECT_EQ(a.nvmach[4], applied >= 3 ? names_of(truth.at("nvmach"))[4] : "--------");
    const int k5 = 4 / nd + 1, p5 = 4 % nd + 1;
    EXPECT_EQ(a.dipols(3, k5, p5), applied >= 4 ? dipols(3, k5, p5) : 0.0);
    EXPECT_EQ(a.dipols(3, 1, 2), applied >= 2 ? dipols(3, 1, 2) : 0.0);
    if (c.state != journal_applied) {
      EXPECT_EQ(a.journal.text, journal + (c.state == journal_stale
                                               ? " not used: it belongs to another version of " + restart
                                               : " not used: it is no journal of a restart file"));
    } else if (c.cut) {
      EXPECT_NE(a.journal.text.find("; its end is cut (a qvkdc stopped while it wrote) and not used"),
                std::string::npos);
    }
  }
}

// A journal damaged before its end (here in its second change of four,
// H2 S2 H5 S5: a value changed, its frame line changed, bytes lost, its
// last byte changed, which leaves the next frame line behind no newline)
// is no cut end: the damage is left out and named with its record and
// bytes, the whole records before and behind it are applied (step 2 stays
// handed out, step 5 is stored), and the journal is left as it is; in
// journals of both versions.  A damaged last record is the cut end, as
// before.
TEST_F(RestartJournal, ADamagedRecordBeforeTheEndIsLeftOutAndTheWholeRecordsBehindItApplied) {
  QVK_REQUIRE_NUMPY();
  for (const char* version : {"2", "1"}) {
    SCOPED_TRACE(std::string("version ") + version);
    const std::string d = gen(std::string("water") + version, {"--molecule", "water", "--family", "qvkdc",
                                                                "--journal-stored", "2,5", "--journal-version",
                                                                version});
    const auto truth = read_truth(d + "/qvkfix_truth.txt");
    const std::string restart = d + "/restart", journal = restart + ".journal";
    const std::string whole = slurp(journal);
    // The records' first bytes: the head, H2, S2, H5, S5.
    std::vector<std::size_t> at{0};
    for (std::size_t p = whole.find("\n@ "); p != std::string::npos; p = whole.find("\n@ ", p + 1)) at.push_back(p + 1);
    ASSERT_EQ(at.size(), 5u);
    ASSERT_EQ(whole.substr(whole.find('\n', at[2]) + 1, 4), "S 2\n");
    const dmatrix dipols = truth.at("dipols").array();
    const int nd = truth.at("nd").value();

    struct damage_case {
      const char* name;
      std::function<std::string()> damaged;  // the journal
      std::size_t to;                        // where the damage ends: the next whole record
    };
    const std::vector<damage_case> cases = {
        {"a value of S2 changed",
         [&] {
           std::string t = whole;
           t[at[3] - 3] = t[at[3] - 3] == '1' ? '2' : '1';  // an exponent digit of its last value
           return t;
         },
         at[3]},
        {"the length on the frame line of S2 changed",
         [&] {
           std::string t = whole;
           t[at[2] + 2] = t[at[2] + 2] == '9' ? '8' : '9';
           return t;
         },
         at[3]},
        {"bytes of S2 lost",
         [&] {
           std::string t = whole;
           t.erase(at[2] + 40, 25);
           return t;
         },
         at[3] - 25},
        {"the last byte of S2 changed",
         [&] {
           std::string t = whole;
           t[at[3] - 1] = '5';  // its newline: the frame line of H5 follows a digit
           return t;
         },
         at[3]},
    };
    for (const damage_case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string damaged = c.damaged();
      write(journal, damaged);
      const std::string said = journal + ": 3 changes applied to " + restart + "; it is damaged: record 3 (bytes " +
                               std::to_string(at[2] + 1) + "-" + std::to_string(c.to) +
                               ") left out, the whole records behind applied";

      all_read a = read_all(restart, 1, false, false);
      ASSERT_EQ(a.status, restart_all_read) << a.fault;
      EXPECT_EQ(a.journal.state, journal_applied);
      EXPECT_EQ(a.journal.records, 3);
      EXPECT_EQ(a.journal.damaged, 1);
      EXPECT_FALSE(a.journal.cut);
      EXPECT_EQ(a.journal.text, said);
      EXPECT_EQ(a.istepfl[1], -1);  // H2 applied, S2 left out
      EXPECT_EQ(a.nvmach[1], names_of(truth.at("nvmach"))[1]);
      EXPECT_EQ(a.istepfl[4], 1);  // H5 and S5 behind the damage
      const int k5 = 4 / nd + 1, p5 = 4 % nd + 1;
      EXPECT_EQ(a.dipols(3, k5, p5), dipols(3, k5, p5));
      EXPECT_EQ(a.dipols(3, 1, 2), 0.0);

      // qvk's and qvkdefine's reader: the same, named in the report.
      restart_read r;
      std::ostringstream report;
      {
        CaptureCout quiet;
        r.read(restart, false, false, &report);
      }
      EXPECT_EQ(r.status, restart_running);
      EXPECT_EQ(r.istepfl, a.istepfl);
      EXPECT_NE(report.str().find("   journal                   : " + said + "\n"), std::string::npos) << report.str();
      EXPECT_EQ(slurp(journal), damaged);  // readers leave it as it is
      EXPECT_FALSE(fs::exists(restart_journal_kept_name(restart, "damaged")));
    }
  }
}

// FNV-1a of 64 bits continued from `h`, as the journal's layout defines it.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 14695981039346656037ull) {
  for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Records the master never writes, whole and framed, before H5 S5 (water,
// steps 2 and 5 stored through the journal, H2 S2 H5 S5): a second result
// of step 2 (with the values of step 5), a hand-out or a reopening of step
// 2 behind its result, a hand-out of step 1, which the file holds done.
// In journals of both versions each is named as damage (the record, its
// bytes and the step) and left out, the records behind it applied: every
// flag, name and value is the generator's, the finished run stays finished
// for qvk.
TEST_F(RestartJournal, AChangeOfADoneStepIsDamageAndNotApplied) {
  QVK_REQUIRE_NUMPY();
  struct rule_case {
    const char* name;
    const char* extra;  // qvkfix --journal-extra
    int record, step;   // the record left out (the journal's first is 1), the step it changes
  };
  const std::vector<rule_case> cases = {
      {"a second result of step 2, with other values", "2:S2=5", 4, 2},
      {"step 2 handed out behind its result", "2:H2", 4, 2},
      {"step 2 reopened behind its result", "2:O2", 4, 2},
      {"step 1, done in the file, handed out", "0:H1", 2, 1},
  };
  for (const char* version : {"2", "1"}) {
    for (const rule_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", version " + version);
      const std::string d = gen("rule" + std::to_string(&c - cases.data()) + "v" + version,
                                {"--molecule", "water", "--family", "qvkdc", "--journal-stored", "2,5",
                                 "--journal-extra", c.extra, "--journal-version", version});
      const auto truth = read_truth(d + "/qvkfix_truth.txt");
      const std::string restart = d + "/restart", journal = restart + ".journal";
      const std::string text = slurp(journal);
      std::vector<std::size_t> at{0};  // the records' first bytes
      for (std::size_t p = text.find("\n@ "); p != std::string::npos; p = text.find("\n@ ", p + 1)) at.push_back(p + 1);
      ASSERT_EQ(at.size(), 6u) << text;
      const std::string said = journal + ": 4 changes applied to " + restart + "; it is damaged: record " +
                               std::to_string(c.record) + " (bytes " + std::to_string(at[c.record - 1] + 1) + "-" +
                               std::to_string(at[c.record]) + ", step " + std::to_string(c.step) +
                               " changed after it was done) left out, the whole records behind applied";

      all_read a = read_all(restart, 1, false, false);
      ASSERT_EQ(a.status, restart_all_read) << a.fault;
      EXPECT_EQ(a.journal.state, journal_applied);
      EXPECT_EQ(a.journal.records, 4);
      EXPECT_EQ(a.journal.damaged, 1);
      EXPECT_FALSE(a.journal.cut);
      EXPECT_EQ(a.journal.text, said);
      EXPECT_EQ(a.istepfl, truth.at("istepfl").ints());
      EXPECT_EQ(a.nvmach, names_of(truth.at("nvmach")));
      EXPECT_EQ(a.dipols, truth.at("dipols").array());
      EXPECT_EQ(a.gradients, truth.at("gradients").array());

      restart_read r;
      std::ostringstream report;
      {
        CaptureCout quiet;
        r.read(restart, false, false, &report);
      }
      EXPECT_EQ(r.status, restart_done);
      EXPECT_EQ(r.dipols, truth.at("dipols").array());
      EXPECT_NE(report.str().find("   journal                   : " + said + "\n"), std::string::npos) << report.str();
      EXPECT_EQ(slurp(journal), text);
    }
  }
}

// A whole record of another journal (of the same molecule, another run:
// the result of step 7, which this file holds open) spliced in behind S2
// is named as damage and left out, the records behind it applied; one
// appended at the end is the cut end, not used.  A record whose hash is
// its own but whose value lost its decimal point (the journal of version
// 1, whose hashes are not chained) is damage too.  Step 7 stays open.
TEST_F(RestartJournal, ARecordOfAnotherJournalOrWithoutItsPointIsNotApplied) {
  QVK_REQUIRE_NUMPY();
  const std::vector<std::string> base{"--molecule", "water", "--family", "qvkdc", "--open", "7"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  const std::string other =
      slurp(gen("other", {"--molecule", "water", "--family", "qvkdc", "--title", "another run", "--journal-stored",
                          "7"}) +
            "/restart.journal");
  const std::string foreign = other.substr(other.rfind("@ "));  // its S7
  ASSERT_EQ(foreign.substr(foreign.find('\n') + 1, 4), "S 7\n");

  struct splice_case {
    const char* name;
    const char* version;
    // The damaged journal, from the journal and its records' first bytes.
    std::function<std::string(const std::string&, const std::vector<std::size_t>&)> edit;
    int record;  // the record named as damage: the spliced one (4) or S2 (3); 0: the cut end
  };
  const std::vector<splice_case> cases = {
      {"a record of another journal behind S2", "2",
       [&](const std::string& t, const std::vector<std::size_t>& at) {
         return t.substr(0, at[3]) + foreign + t.substr(at[3]);
       },
       4},
      {"a record of another journal at the end", "2", [&](const std::string& t, const auto&) { return t + foreign; },
       0},
      {"a value of S2 without its point, the record framed anew", "1",
       [&](const std::string& t, const std::vector<std::size_t>& at) {
         const std::size_t body = t.find('\n', at[2]) + 1;
         std::string payload = t.substr(body, at[3] - body);
         payload[payload.find('.')] = '7';
         char frame[64];
         std::snprintf(frame, sizeof frame, "@ %zu %016llx\n", payload.size(),
                       static_cast<unsigned long long>(fnv1a(payload)));
         return t.substr(0, at[2]) + frame + payload + t.substr(at[3]);
       },
       3},
  };
  for (const splice_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = gen(std::string("own") + c.version,
                              with({"--journal-stored", "2,5", "--journal-version", c.version}));
    const auto truth = read_truth(d + "/qvkfix_truth.txt");
    const std::string restart = d + "/restart", journal = restart + ".journal";
    const std::string own = slurp(journal);
    std::vector<std::size_t> at{0};  // the head, H2, S2, H5, S5
    for (std::size_t p = own.find("\n@ "); p != std::string::npos; p = own.find("\n@ ", p + 1)) at.push_back(p + 1);
    ASSERT_EQ(at.size(), 5u);
    const std::string damaged = c.edit(own, at);
    write(journal, damaged);
    const int applied = c.record == 3 ? 3 : 4;  // S2 framed anew is left out
    std::string said = journal + ": " + std::to_string(applied) + " changes applied to " + restart;
    if (c.record == 0) said += "; its end is cut (a qvkdc stopped while it wrote) and not used";
    if (c.record == 4)
      said += "; it is damaged: record 4 (bytes " + std::to_string(at[3] + 1) + "-" +
              std::to_string(at[3] + foreign.size()) + ") left out, the whole records behind applied";
    if (c.record == 3)
      said += "; it is damaged: record 3 (bytes " + std::to_string(at[2] + 1) + "-" + std::to_string(at[3]) +
              ") left out, the whole records behind applied";

    all_read a = read_all(restart, 1, false, false);
    ASSERT_EQ(a.status, restart_all_read) << a.fault;
    EXPECT_EQ(a.journal.cut, c.record == 0);
    EXPECT_EQ(a.journal.damaged, c.record == 0 ? 0 : 1);
    EXPECT_EQ(a.journal.records, applied);
    EXPECT_EQ(a.journal.text, said);
    EXPECT_EQ(a.istepfl[6], 0);  // step 7: open
    EXPECT_EQ(a.nvmach[6], "--------");
    EXPECT_EQ(a.istepfl[4], 1);  // H5 and S5 applied
    EXPECT_EQ(a.istepfl[1], c.record == 3 ? -1 : 1);
    const dmatrix dipols = truth.at("dipols").array();
    const int nd = truth.at("nd").value();
    EXPECT_EQ(a.dipols(3, 4 / nd + 1, 4 % nd + 1), dipols(3, 4 / nd + 1, 4 % nd + 1));
    EXPECT_EQ(a.dipols(1, 1, 2), c.record == 3 ? 0.0 : dipols(1, 1, 2));
    EXPECT_EQ(a.dipols(1, 6 / nd + 1, 6 % nd + 1), 0.0);

    restart_read r;
    {
      CaptureCout quiet;
      r.read(restart, false, false);
    }
    EXPECT_EQ(r.istepfl, a.istepfl);
    EXPECT_EQ(slurp(journal), damaged);
  }
}

// backup_restart gives the journal to the backup (restart.1.journal, which
// extends restart.1 just as the journal extended restart); write_restart
// removes the journal of the file it replaces.
TEST_F(RestartJournal, ABackupTakesTheJournalAlongAndANewFileDropsIt) {
  QVK_REQUIRE_NUMPY();
  const std::string d = gen("water", {"--molecule", "water", "--journal-stored", "2,5"});
  const auto truth = read_truth(d + "/qvkfix_truth.txt");
  const std::string restart = d + "/restart";
  const std::string journal = slurp(restart + ".journal");
  {
    CaptureCout quiet;
    backup_restart(restart);
  }
  EXPECT_EQ(slurp(restart + ".1.journal"), journal);
  EXPECT_EQ(slurp(restart + ".journal"), journal);  // until the new file replaces it
  restart_read old;
  {
    CaptureCout quiet;
    old.read(restart + ".1", false, false);
  }
  EXPECT_EQ(old.status, restart_done);
  EXPECT_EQ(old.dipols, truth.at("dipols").array());

  control_rec ctrl = old.ctrl;
  ctrl.restartfile = restart;
  ctrl.progno = 1;
  ctrl.calcno = 1;
  std::vector<int> flags(old.istepfl.size(), 0);
  write_restart({}, {}, {}, {}, {}, {}, flags, {}, ctrl);
  EXPECT_FALSE(fs::exists(restart + ".journal"));
  restart_read fresh;
  {
    CaptureCout quiet;
    fresh.read(restart, false, false);
  }
  EXPECT_EQ(fresh.status, restart_fresh);
}

// ---- journals of version 3: each record checks itself alone ----------------------------

// The journal of water (the file of qvkdc, step 3 handed out and steps 7
// and 8 open in the file's truth) with seven changes, as a master of today
// writes it: records 2-8 are H2 S2 H5 S5 H3 H8 O8 behind the first, which
// names restart.  What a reader must find when record `lost` (0: none) is
// left out, from the generator's truth: a stored step keeps its flag and
// values, a hand-out its flag and name, a reopening its flag.
class RestartJournal3 : public RestartJournal {
 protected:
  struct change_rec {
    char kind;
    int step;
  };
  const std::vector<change_rec> recs{{'H', 2}, {'S', 2}, {'H', 5}, {'S', 5}, {'H', 3}, {'H', 8}, {'O', 8}};

  std::string d_, restart_, journal_, whole_;
  std::map<std::string, rsttest::truth_entry> truth_;
  std::vector<std::size_t> at_;  // the records' first bytes, and the journal's end

  void make(const std::string& sub) {
    d_ = gen(sub, {"--molecule", "water", "--family", "qvkdc", "--open", "7-8", "--running", "3",
                   "--journal-stored", "2,5", "--journal-running", "3", "--journal-reopened", "8"});
    truth_ = read_truth(d_ + "/qvkfix_truth.txt");
    restart_ = d_ + "/restart";
    journal_ = restart_ + ".journal";
    whole_ = slurp(journal_);
    at_ = starts_of(whole_);
    ASSERT_EQ(at_.size(), recs.size() + 2) << whole_;
  }
  static std::vector<std::size_t> starts_of(const std::string& t) {
    std::vector<std::size_t> at{0};
    for (std::size_t p = t.find("\n@ "); p != std::string::npos; p = t.find("\n@ ", p + 1)) at.push_back(p + 1);
    at.push_back(t.size());
    return at;
  }
  // Record k (the first is 1) as written.
  std::string record(int k) const { return whole_.substr(at_[k - 1], at_[k] - at_[k - 1]); }

  // The state with record `lost` left out.
  struct state {
    std::vector<int> flags;
    std::vector<std::string> names;
    std::vector<bool> stored;
    bool operator==(const state&) const = default;
  };
  state expected(int lost) const {
    state s;
    s.flags = truth_.at("istepfl").ints();
    s.names = names_of(truth_.at("nvmach"));
    s.stored.assign(s.flags.size(), false);
    for (const change_rec& c : recs) {
      s.flags[c.step - 1] = 0;
      s.names[c.step - 1] = "--------";
    }
    for (std::size_t i = 0; i < recs.size(); ++i) {
      if (static_cast<int>(i) + 2 == lost) continue;
      const change_rec& c = recs[i];
      s.flags[c.step - 1] = c.kind == 'H' ? -1 : c.kind == 'O' ? 0 : 1;
      if (c.kind == 'H') s.names[c.step - 1] = names_of(truth_.at("nvmach"))[c.step - 1];
      if (c.kind == 'S') s.stored[c.step - 1] = true;
    }
    return s;
  }
  // What was read; a step's values must be the model's where it is stored
  // and zero where it is not (never another step's or another run's).
  state found(const all_read& a) const {
    state s{a.istepfl, a.nvmach, std::vector<bool>(a.istepfl.size(), false)};
    const dmatrix dipols = truth_.at("dipols").array(), gradients = truth_.at("gradients").array();
    const int nd = truth_.at("nd").value();
    for (const change_rec& c : recs) {
      const int k = (c.step - 1) / nd + 1, p = (c.step - 1) % nd + 1;
      bool model = true, zero = true;
      for (int i = 1; i <= 3; ++i) {
        model = model && a.dipols(i, k, p) == dipols(i, k, p);
        zero = zero && a.dipols(i, k, p) == 0.0;
      }
      for (int i = 1; i <= gradients.extent(1); ++i) {
        model = model && a.gradients(i, k, p) == gradients(i, k, p);
        zero = zero && a.gradients(i, k, p) == 0.0;
      }
      EXPECT_TRUE(model || zero) << "step " << c.step << ": values that are neither the model's nor none";
      s.stored[c.step - 1] = model && !zero;
    }
    return s;
  }
};

// Every byte behind the first record changed (two ways), lost, or a byte
// put in before it: the reader loses at most the record that holds the
// byte, never applies a value that is not the record's own, and names that
// record and its bytes alone; in the last record it is the cut end.
TEST_F(RestartJournal3, OneDamagedByteCostsAtMostTheRecordThatHoldsIt) {
  QVK_REQUIRE_NUMPY();
  make("sweep");
  const state full = expected(0);
  {
    const all_read a = read_all(restart_, 1, false, false);
    ASSERT_EQ(a.status, restart_all_read) << a.fault;
    ASSERT_EQ(a.journal.version, 3);
    ASSERT_EQ(found(a), full);
    ASSERT_EQ(a.journal.damaged, 0);
  }
  const int last = static_cast<int>(recs.size()) + 1;
  int lost = 0, tried = 0;
  for (std::size_t k = at_[1]; k < whole_.size(); ++k) {
    const int r = static_cast<int>(std::upper_bound(at_.begin(), at_.end(), k) - at_.begin());  // holds byte k
    struct edit {
      const char* name;
      std::string text;
      std::size_t to;  // where record r ends then
    };
    std::string flip1 = whole_, flip20 = whole_, gone = whole_, added = whole_;
    flip1[k] = static_cast<char>(flip1[k] ^ 0x01);
    flip20[k] = static_cast<char>(flip20[k] ^ 0x20);
    gone.erase(k, 1);
    added.insert(k, 1, '@');
    for (const edit& e : {edit{"changed (^1)", flip1, at_[r]}, edit{"changed (^0x20)", flip20, at_[r]},
                          edit{"lost", gone, at_[r] - 1}, edit{"an '@' put in before it", added, at_[r] + 1}}) {
      SCOPED_TRACE("byte " + std::to_string(k) + " (record " + std::to_string(r) + ") " + e.name);
      write(journal_, e.text);
      const all_read a = read_all(restart_, 1, false, false);
      ASSERT_EQ(a.status, restart_all_read) << a.fault;
      ASSERT_EQ(a.journal.state, journal_applied) << a.journal.text;
      const state s = found(a);
      ++tried;
      if (s == full) continue;
      ASSERT_EQ(s, expected(r)) << a.journal.text;
      ++lost;
      if (r == last) {
        EXPECT_TRUE(a.journal.cut) << a.journal.text;
        EXPECT_EQ(a.journal.damaged, 0) << a.journal.text;
      } else {
        EXPECT_FALSE(a.journal.cut) << a.journal.text;
        EXPECT_EQ(a.journal.damaged, 1) << a.journal.text;
        EXPECT_EQ(a.journal.damaged_record, r) << a.journal.text;
        EXPECT_EQ(a.journal.damaged_from, at_[r - 1]) << a.journal.text;
        EXPECT_EQ(a.journal.damaged_to, e.to) << a.journal.text;
        EXPECT_NE(a.journal.text.find("; it is damaged: record " + std::to_string(r) + " (bytes " +
                                      std::to_string(at_[r - 1] + 1) + "-" + std::to_string(e.to) +
                                      ") left out, the whole records behind applied"),
                  std::string::npos)
            << a.journal.text;
      }
    }
  }
  // Most changes hit what a record's hash covers (a hexadecimal digit of a
  // hash changed in case, or an '@' put in before a record, costs nothing).
  EXPECT_GT(lost, tried / 2) << lost << " of " << tried;
}

// Records of another journal, whole in themselves: another run's whole
// journal appended; records of another journal of this very file (the same
// bytes, begun by another master), appended and spliced in; two records
// of another run in a row, spliced in and appended; a record replaced by
// another run's record.  None is applied (step 7 stays open, step 2 keeps
// its own result), each is named with its bytes, and a record it replaced
// is named as the one lost.
TEST_F(RestartJournal3, NoRecordOfAnotherJournalIsApplied) {
  QVK_REQUIRE_NUMPY();
  make("own");
  // Another run of the same molecule (another step length), its journal
  // storing step 7 (H7 S7), and one of a step this run holds open.
  const std::string other = slurp(gen("other", {"--molecule", "water", "--family", "qvkdc", "--cstep", "0.02",
                                                "--open", "8", "--journal-stored", "7"}) +
                                  "/restart.journal");
  const std::vector<std::size_t> ot = starts_of(other);
  ASSERT_EQ(ot.size(), 4u);
  const std::string other_h7s7 = other.substr(ot[1]);
  // This file's own changes framed by another journal (another identity).
  std::string second;
  for (int k = 2; k <= 5; ++k) {
    const std::string rec = record(k);
    const std::size_t body = rec.find('\n') + 1;
    second += journal_record(0x0123456789abcdefull, static_cast<std::uint64_t>(k), rec.substr(body)).text;
  }
  const std::string s7_of_this_file =
      journal_record(0x0123456789abcdefull, 4, "S 7\n" + record(3).substr(record(3).find("S 2\n") + 4)).text;

  struct foreign_case {
    const char* name;
    std::string journal;
    int lost;          // the own record left out (0: none)
    int pieces;        // pieces of damage named
    std::string said;  // the note's damage
  };
  const std::string own = whole_;
  auto bytes = [](std::size_t from, std::size_t n) {
    return "bytes " + std::to_string(from + 1) + "-" + std::to_string(from + n);
  };
  const std::vector<foreign_case> cases = {
      {"another run's whole journal appended", own + other, 0, 3,
       "a record of another journal (" + bytes(own.size(), ot[1]) + ") and 2 more"},
      {"another journal of this file appended", own + second, 0, 4,
       "a record of another journal (" + bytes(own.size(), record(2).size()) + ") and 3 more"},
      {"a record of another journal of this file behind S2", own.substr(0, at_[3]) + s7_of_this_file + own.substr(at_[3]),
       0, 1, "a record of another journal (" + bytes(at_[3], s7_of_this_file.size()) + ")"},
      {"two records of another run behind S2", own.substr(0, at_[3]) + other_h7s7 + own.substr(at_[3]), 0, 2,
       "a record of another journal (" + bytes(at_[3], ot[2] - ot[1]) + ") and 1 more"},
      {"two records of another run appended", own + other_h7s7, 0, 2,
       "a record of another journal (" + bytes(own.size(), ot[2] - ot[1]) + ") and 1 more"},
      {"S2 replaced by another run's S7", own.substr(0, at_[2]) + other.substr(ot[2]) + own.substr(at_[3]), 3, 1,
       "record 3 (" + bytes(at_[2], other.size() - ot[2]) + ": a record of another journal)"},
  };
  for (const foreign_case& c : cases) {
    SCOPED_TRACE(c.name);
    write(journal_, c.journal);
    const all_read a = read_all(restart_, 1, false, false);
    ASSERT_EQ(a.status, restart_all_read) << a.fault;
    EXPECT_EQ(found(a), expected(c.lost)) << a.journal.text;
    // Step 7, open in this file and stored by the other journals: open, no name, no values.
    EXPECT_EQ(a.istepfl[6], 0);
    EXPECT_EQ(a.nvmach[6], "--------");
    const int nd = truth_.at("nd").value();
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(a.dipols(i, 6 / nd + 1, 6 % nd + 1), 0.0);
    EXPECT_FALSE(a.journal.cut) << a.journal.text;
    EXPECT_EQ(a.journal.damaged, c.pieces) << a.journal.text;
    EXPECT_EQ(a.journal.text, journal_ + ": " + std::to_string(c.lost ? 6 : 7) + " changes applied to " + restart_ +
                                  "; it is damaged: " + c.said + " left out, the whole records behind applied");
  }
}

// A record is applied in the order of the numbers, wherever it stands: a
// hand-out behind its own result (the two swapped) loses neither; a second
// copy of a record is left out and named; a record cut out whole is named
// as missing, the records behind it applied.
TEST_F(RestartJournal3, RecordsCountByTheirNumbersNotByTheirPlaces) {
  QVK_REQUIRE_NUMPY();
  make("order");
  const std::string own = whole_;
  struct order_case {
    const char* name;
    std::string journal;
    int lost;
    std::string said;  // behind "N changes applied to restart"
  };
  const std::string h5 = record(4), s5 = record(5);
  const std::vector<order_case> cases = {
      {"S5 before H5", own.substr(0, at_[3]) + s5 + h5 + own.substr(at_[5]), 0,
       "; record 4 (bytes " + std::to_string(at_[3] + s5.size() + 1) + "-" + std::to_string(at_[5]) +
           ") stood behind a record of a higher number, applied in the order of the numbers"},
      {"S2 twice", own.substr(0, at_[3]) + record(3) + own.substr(at_[3]), 0,
       "; it is damaged: record 3 (bytes " + std::to_string(at_[3] + 1) + "-" +
           std::to_string(at_[3] + record(3).size()) + ", a second copy) left out, the whole records behind applied"},
      {"H5 cut out", own.substr(0, at_[3]) + own.substr(at_[4]), 4,
       "; it is damaged: record 4 (no bytes of it are left) left out, the whole records behind applied"},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    write(journal_, c.journal);
    const all_read a = read_all(restart_, 1, false, false);
    ASSERT_EQ(a.status, restart_all_read) << a.fault;
    EXPECT_EQ(found(a), expected(c.lost)) << a.journal.text;
    EXPECT_EQ(a.journal.text,
              journal_ + ": " + std::to_string(c.lost ? 6 : 7) + " changes applied to " + restart_ + c.said);
  }
}

}  // namespace
}  // namespace qvk
