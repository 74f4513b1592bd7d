// qvkdc on three hosts, simulated on one machine: node1, node2 and node3
// are 127.0.0.2-4 in a private /etc/hosts of the test's mount namespace; the
// master's daemon runs as node1 and adds the other two through the remote
// shell's stand-in (testing/standins/rsh), which starts their daemons here
// as those hosts.  Each host has a disk of its own, a folder below the
// test's directory, which scp's stand-in (testing/standins/bin/scp) keeps
// apart: a slave reaches the files of another host only by naming it.  The
// run (Turbomole water, C1, 18 steps) has slaves on every host, scratch and
// log folders per host (TMPDIR(node), LOGDIR(node)) and the archive on node1
// (ARPATH node1:...).  Where no mount namespace can be made the test skips.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/mount.h>

#include <map>
#include <set>
#include <sstream>

#include "chain/chain_test_util.h"

namespace qvk::chaintest {
namespace {

const std::vector<std::string> hosts{"node1", "node2", "node3"};

// The address the name service gives `name` ("" when none).
std::string address_of(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return {};
  char text[64] = {0};
  getnameinfo(res->ai_addr, res->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(res);
  return text;
}

bool below(const std::string& path, const fs::path& folder) { return path.rfind(folder.string() + "/", 0) == 0; }

class SeveralHosts : public ChainRun {
 protected:
  void TearDown() override {
    if (hosts_bound_) umount2("/etc/hosts", MNT_DETACH);
    for (const char* v : {"PVM_RSH", "QVK_STANDIN_HOST", "QVK_STANDIN_HOSTS"}) unsetenv(v);
    ChainRun::TearDown();
  }
  fs::path disk(const std::string& host) const { return dir_ / host; }
  bool hosts_bound_ = false;
};

TEST_F(SeveralHosts, SlavesOnThreeHosts) {
  // node1-node3 in a hosts file of this test's own.
  if (const std::string why = private_mounts(); !why.empty()) GTEST_SKIP() << "no mount namespace here: " << why;
  std::string table = slurp("/etc/hosts");
  if (!table.empty() && table.back() != '\n') table += "\n";
  write(dir_ / "hosts", table + "127.0.0.2 node1\n127.0.0.3 node2\n127.0.0.4 node3\n");
  if (mount((dir_ / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "/etc/hosts cannot be replaced in the mount namespace: " << std::strerror(errno);
  hosts_bound_ = true;
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    if (address_of(hosts[h]) != "127.0.0." + std::to_string(h + 2))
      GTEST_SKIP() << hosts[h] << " is not 127.0.0." << h + 2 << " here (" << address_of(hosts[h]) << ")";
  }

  // Each host's disk: scratch and log folders; node1 also holds the run and the archive.
  const fs::path run_dir = disk("node1") / "run", archive = disk("node1") / "archive";
  for (const auto& h : hosts) {
    fs::create_directories(disk(h) / "tmp");
    fs::create_directories(disk(h) / "log");
  }
  fs::create_directories(run_dir);
  fs::create_directories(archive);
  ASSERT_EQ(run({python(), chain_model(), "inputs", run_dir.string(), "tm", "water", "--scale", "1.0001"}, dir_,
                dir_ / ".inputs.out"),
            0);
  ASSERT_EQ(run({python(), chain_model(), "control", run_dir.string(), "water", "1", "1"}, dir_, dir_ / ".control.out"),
            0);
  std::string dcinput = "MYDIR " + run_dir.string() + "\nTMPDIR " + (disk("node1") / "tmp").string() + "\nLOGDIR " +
                        (disk("node1") / "log").string() + "\nDCPATH " + program("qvkdc") + "\nARPATH node1:" +
                        archive.string() + "\nUPDATE 1\n";
  for (const auto& h : hosts)
    dcinput += "TMPDIR(" + h + ") " + (disk(h) / "tmp").string() + "\nLOGDIR(" + h + ") " + (disk(h) / "log").string() + "\n";
  write(run_dir / "DCINPUT", dcinput);
  write(run_dir / "USE_NODES", "node node1 2 100\nnode node2 1 100\nnode node3 1 100\n");
  // The first four steps (one on each slave) run their SCF for 16 s: the
  // slave's 10-s probe copies the start orbitals into the archive meanwhile.
  write(dir_ / "settings", "molecule water\nlog " + (dir_ / "standins.log").string() +
                               "\nsleep dscf 1-4 seconds=16 times=1\n");

  // The master's daemon as node1; the others come through the remote shell's stand-in.
  setenv("PVM_RSH", source("testing/standins/rsh").c_str(), 1);
  setenv("QVK_STANDIN_HOST", "node1", 1);
  setenv("QVK_STANDIN_HOSTS", dir_.c_str(), 1);
  ASSERT_TRUE(daemon_.start({"-nnode1"}));

  ASSERT_EQ(run({program("qvkdc")}, run_dir, dir_ / "qvkdc.out"), 0) << slurp(dir_ / "qvkdc.out");
  const std::string out = slurp(dir_ / "qvkdc.out"), log = slurp(run_dir / "fort.41");
  EXPECT_EQ(out.find("CAUTION"), std::string::npos) << out;
  run({python(), chain_model(), "check", run_dir.string(), "water"}, dir_, dir_ / ".check.out");
  EXPECT_EQ(slurp(dir_ / ".check.out"), "ok 18\n");
  EXPECT_NE(log.find("@spawn@ adding node2 to VM"), std::string::npos) << log;
  EXPECT_NE(log.find("@spawn@ adding node3 to VM"), std::string::npos) << log;

  // The slaves' logs and scratch folders: two on node1, one on node2 and on
  // node3, each in its own host's folders and knowing its host.
  const std::map<std::string, int> per_host{{"node1", 2}, {"node2", 1}, {"node3", 1}};
  for (const auto& h : hosts) {
    SCOPED_TRACE(h);
    int logs = 0, scratch = 0;
    for (const auto& e : fs::directory_iterator(disk(h) / "log")) {
      ++logs;
      const std::string text = slurp(e.path());
      EXPECT_NE(text.find("MYNODE=" + h + "\n"), std::string::npos) << text;
      EXPECT_NE(text.find("TMPDIR=" + (disk(h) / "tmp").string() + "\n"), std::string::npos) << text;
    }
    for (const auto& e : fs::directory_iterator(disk(h) / "tmp")) scratch += e.path().filename().string().rfind("TMP", 0) == 0;
    EXPECT_EQ(logs, per_host.at(h));
    EXPECT_EQ(scratch, per_host.at(h));
  }

  // Every program ran on the host whose scratch folder it ran in; every host computed steps.
  const auto rows = standin_log(dir_ / "standins.log");
  std::map<std::string, std::string> host_of;  // pid -> host
  for (const auto& f : rows)
    if (f[0] == "host" && f.size() >= 6) host_of[f[3]] = f[5];
  std::map<std::string, std::set<int>> steps_on;
  int programs = 0;
  for (const auto& f : rows) {
    if (f[0] != "start" || f[1] == "scp" || f.size() < 6) continue;
    ++programs;
    const std::string& h = host_of[f[3]];
    EXPECT_TRUE(below(f[5], disk(h) / "tmp")) << f[1] << " of step " << f[2] << " on " << h << " in " << f[5];
    if (f[2] != "-") steps_on[h].insert(std::stoi(f[2]));
  }
  EXPECT_GE(programs, 18 * 3);
  for (const auto& h : hosts) EXPECT_FALSE(steps_on[h].empty()) << h;

  // Copies between hosts (scp's stand-in): the slaves on node2 and node3
  // fetched their inputs from the run on node1; the archive copies of the
  // start orbitals of steps 1-4 went from each slave's own scratch folder
  // to the archive on node1, from every host, each to a hidden part
  // beside its archive name (".mos.<step>.part"), renamed there through
  // the remote shell; nothing failed but the fetches of orbitals the
  // archive does not hold. (On a busy machine a later step may outlast the
  // probe too and be archived as well.)
  std::set<std::string> fetched_by, archived_from;
  std::set<int> archived;
  for (const auto& f : rows) {
    if (f[0] != "start" || f[1] != "scp" || f.size() < 8) continue;
    const std::string& h = host_of[f[3]];
    const std::string &from = f[6], &to = f[7];
    if (from == "node1:" + (run_dir / "qvk_control").string()) fetched_by.insert(h);
    if (const std::string into = "node1:" + archive.string() + "/.mos."; to.rfind(into, 0) == 0) {
      archived.insert(std::stoi(to.substr(into.size())));
      archived_from.insert(h);
      EXPECT_TRUE(below(from, disk(h) / "tmp")) << from << " sent from " << h;
    }
  }
  EXPECT_EQ(fetched_by, (std::set<std::string>{"node2", "node3"}));
  EXPECT_EQ(archived_from, (std::set<std::string>{"node1", "node2", "node3"}));
  // An archive copy holds the orbitals of its step as the last probe found
  // them: the start orbitals, or (when the probe came after the SCF) the
  // step's own converged ones, which dscf marks with a line of its own.
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(archived.count(s), 1u) << "step " << s;
  // Every copy was renamed into place: no temporary name is left.
  for (const auto& e : fs::directory_iterator(archive)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  for (const int s : archived) {
    std::string copy = slurp(archive / ("mos." + std::to_string(s)));
    const std::string mark = "#  written by dscf step " + std::to_string(s) + " ";
    if (const auto nl = copy.find('\n'); nl != std::string::npos && copy.compare(nl + 1, mark.size(), mark) == 0)
      copy.erase(nl + 1, copy.find('\n', nl + 1) - nl);
    EXPECT_EQ(copy, slurp(run_dir / "mos")) << "step " << s;
  }
  for (const auto& f : rows) {
    if (f[0] == "end" && f[1] == "scp" && f.size() >= 6 && f[5] != "0") {
      EXPECT_NE(f.back().find("/archive/mos."), std::string::npos) << f.back();
    }
  }
}

}  // namespace
}  // namespace qvk::chaintest
