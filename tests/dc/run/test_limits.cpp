// Every program under the limits a shell or a batch system sets (ulimit -v,
// h_vmem; ulimit -u; ulimit -n): qvkdefine, the qvkdc master with the daemon it starts
// and its slaves (all under the master's limit), and qvk end within a bound
// with their normal result, or with exit status 1 and one line on standard
// error that names the limit, never in a wait.  Each run is bounded and
// killed when over its time, so a hang fails the test instead of the suite.
// A build with AddressSanitizer reserves terabytes of address space and
// cannot run under such limits: there the tests skip, and the release suite
// holds them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "analysis/test_qvk_util.h"
#include "dc/run/run_test_util.h"
#include "support/memory_cap.h"

namespace qvk::runtest {
namespace {

struct limited_run {
  int status = -1;  // exit status, 128 + signal; -1: over its time (killed)
  std::string out, err;
};

// argv (argv[0] a path) in `dir` under the limit `resource` of `value`,
// standard input from `in` ("" /dev/null); with `as_nobody` the program
// runs as user 65534 (root passes a process limit), with the directory of
// argv[0] first on its PATH.  At most `seconds`.
limited_run run_limited(const std::vector<std::string>& argv, const fs::path& dir, int resource, rlim_t value,
                        const std::string& in = {}, bool as_nobody = false, int seconds = 60) {
  // qvkdefine and qvk choose their BLAS threads themselves; the stand-ins
  // that the slaves of qvkdc run keep the one thread of the test's settings.
  const bool own_threads = fs::path(argv[0]).filename() != "qvkdc";
  const fs::path out = dir / ".limited.out", err = dir / ".limited.err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int fi = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    if (fo < 0 || fe < 0 || fi < 0) _exit(126);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    // Only the three standard streams, as a shell starts a program: what
    // the test process holds open would count against a descriptor limit.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const rlimit r{value, value};
    if (setrlimit(resource, &r) != 0) _exit(126);
    if (own_threads) unsetenv("OPENBLAS_NUM_THREADS");
    if (as_nobody) {
      const char* path = getenv("PATH");
      const std::string first = fs::path(argv[0]).parent_path().string() + ":" + (path != nullptr ? path : "");
      setenv("PATH", first.c_str(), 1);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    std::vector<char*> a;
    for (const auto& w : argv) a.push_back(const_cast<char*>(w.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  limited_run r;
  r.status = test::wait_exit(pid, seconds);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

constexpr rlim_t megabytes = rlim_t{1} << 20;

class Limits : public QvkdcRun {
 protected:
  void SetUp() override {
    QvkdcRun::SetUp();
#ifdef QVK_TEST_ASAN
    GTEST_SKIP() << "the sanitizers' runtime cannot run under a limit of the address space";
#endif
  }
  // The inputs of a Gaussian water and the answers of qvkdefine (c2v,
  // symmetry-unique steps), the node list of one slave process.
  void prepare_inputs() {
    ASSERT_TRUE(inputs(1.0001));
    write(dir_ / "defaults", "$qvk_control\n$symmetry c2v\n$maxsym on\n$end\n");
    write(dir_ / ".answers", "defaults\n" + std::string(60, '\n'));
  }
  std::string program(const std::string& name) const { return std::string(QVK_BINARY_DIR) + "/" + name; }
};

// Under 256 MB of address space the whole chain gives its normal result:
// qvkdefine, the master (which starts the daemon, and so its slaves, under
// the same limit) with every step computed as the model has it, and qvk.
TEST_F(Limits, TheWholeChainUnderAnAddressSpaceOf256MB) {
  QVK_REQUIRE_NUMPY();
  write(dir_ / "settings", "molecule water\nlog " + (dir_ / "standins.log").string() + "\n");
  ASSERT_TRUE(daemon_.prepare());  // no daemon: the master starts it under its limit
  prepare_inputs();
  const rlim_t as = 256 * megabytes;
  const limited_run define = run_limited({program("qvkdefine")}, dir_, RLIMIT_AS, as, (dir_ / ".answers").string());
  ASSERT_EQ(define.status, 0) << define.out << define.err;
  EXPECT_EQ(define.err, "");
  write(dir_ / "USE_NODES", "node " + host_name() + " 1 100\n");
  write(dir_ / "DCINPUT", slurp(dir_ / "DCINPUT") + "PROGDIR " + standin_bin() + "\n");
  fs::copy_file(dir_ / "restart", dir_ / "restart.before");

  const limited_run master = run_limited({qvkdc_path()}, dir_, RLIMIT_AS, as, {}, false, 300);
  ASSERT_EQ(master.status, 0) << master.out << master.err;
  EXPECT_EQ(master.err, "");
  const auto c = check(dir_ / "restart.before");
  EXPECT_EQ(c.out, "ok 9 9\n");

  const limited_run qvk = run_limited({program("qvk")}, dir_, RLIMIT_AS, as);
  EXPECT_EQ(qvk.status, 0) << qvk.err;
  EXPECT_EQ(qvk.err, "");
  EXPECT_NE(slurp(dir_ / "qvk.out").find("** time used in qvk: "), std::string::npos);
}

// Limits too small for a program: it ends at once, naming the limit.  64 MB
// of address space hold neither the linear algebra of qvkdefine and qvk
// nor, at 16 MB, the memory pool of the master; a process limit of 1 (for
// a user whom it binds) leaves qvk (on a finished run) no thread and
// qvkdefine no site script.
TEST_F(Limits, ALimitTooSmallIsNamedNeverWaitedOn) {
  QVK_REQUIRE_NUMPY();
  settings();
  prepare_inputs();
  ASSERT_EQ(test::run_in({program("qvkdefine")}, dir_.string(), (dir_ / "define.out").string(), 120,
                         (dir_ / ".answers").string()),
            0)
      << slurp(dir_ / "define.out");
  write(dir_ / "USE_NODES", "node " + host_name() + " 1 100\n");
  const fs::path done = dir_ / "done";
  ASSERT_TRUE(make_fixture(done, R"({"molecule": "water"})"));
  struct limit_case {
    const char* program;
    int resource;
    rlim_t value;
    bool as_nobody;
    const char* named;
  };
  const limit_case cases[] = {
      {"qvk", RLIMIT_AS, 64 * megabytes, false, "the address-space limit of 64 MB (ulimit -v)"},
      {"qvkdefine", RLIMIT_AS, 64 * megabytes, false, "the address-space limit of 64 MB (ulimit -v)"},
      {"qvkdc", RLIMIT_AS, 16 * megabytes, false, "the address-space limit of 16 MB (ulimit -v)"},
      {"qvk", RLIMIT_NPROC, 1, true, "the process limit of 1 (ulimit -u)"},
      {"qvkdefine", RLIMIT_NPROC, 1, true, "the process limit of 1 (ulimit -u)"},
      // Room for the master and the child that starts the daemon, none for the daemon.
      {"qvkdc", RLIMIT_NPROC, 2, true, "the process limit of 2 (ulimit -u)"},
  };
  // The user 65534 works in the directory too, and runs copies of the
  // programs and of the site scripts' stand-ins it can reach there: the
  // build tree and the sources may lie in a directory of root's alone (a
  // clone in a mktemp folder).
  fs::create_directories(dir_ / "bin");
  for (const char* p : {"qvk", "qvkdefine", "qvkdc"}) fs::copy_file(program(p), dir_ / "bin" / p);
  // The daemon's folder of that user: no daemon of its own runs there.
  fs::create_directories(dir_ / "pvm");
  for (const char* s : {"choose_nodes", "mkdcinput"})
    fs::copy_file(fs::path(QVK_SOURCE_DIR) / "testing" / "standins" / s, dir_ / "bin" / s);
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " under " + c.named);
    const bool dc = std::string(c.program) == "qvkdc";
    const std::string exe = c.as_nobody ? (dir_ / "bin" / c.program).string() : dc ? qvkdc_path() : program(c.program);
    const fs::path where = std::string(c.program) == "qvk" ? done : dir_;
    test::scoped_env pvm;
    if (dc && c.as_nobody) pvm.set("PVM_TMP", (dir_ / "pvm").string());
    const limited_run r = run_limited({exe}, where, c.resource, c.value, (dir_ / ".answers").string(), c.as_nobody);
    pvm.restore();
    ASSERT_NE(r.status, -1) << "did not end within its bound";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    expect_one_line_on_standard_error(r.err, c.program);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // The limit is the reason: the library's lines of its failed start are left out.
    EXPECT_EQ(r.out.find("libpvm"), std::string::npos) << r.out;
  }
}

// A site script that fails under a limit of the machine has the limit named
// in qvkdefine's line: under 8 file descriptors the shell cannot even open
// the script choose_nodes (it wants a descriptor above 9 for it).  The line
// is the last on standard error (what the script said stands before it).
TEST_F(Limits, ASiteScriptFailingUnderADescriptorLimitIsNamed) {
  QVK_REQUIRE_NUMPY();
  settings();
  prepare_inputs();
  const limited_run r = run_limited({program("qvkdefine")}, dir_, RLIMIT_NOFILE, 8, (dir_ / ".answers").string());
  ASSERT_NE(r.status, -1) << "did not end within its bound";
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string line =
      r.err.substr(r.err.size() > 1 ? r.err.rfind('\n', r.err.size() - 2) + 1 : 0);
  EXPECT_EQ(line.rfind(" qvkdefine: could not make the job files USE_NODES, DCINPUT, MACHINES, mpi.sub: choose_nodes ", 0),
            0u)
      << r.err;
  EXPECT_NE(line.find(" under the file-descriptor limit of 8 (ulimit -n); write them by hand"), std::string::npos)
      << r.err;
  for (const char* f : {"qvk_control", "restart"}) EXPECT_TRUE(fs::exists(dir_ / f)) << f;
}

}  // namespace
}  // namespace qvk::runtest
