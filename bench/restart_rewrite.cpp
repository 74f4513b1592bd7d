// qvk_bench_rewrite: what the restart file costs the qvkdc master.  A
// whole rewrite (wrestart: the pool's result blocks into the file's arrays,
// the whole text composed and written in pieces to a temporary file,
// synced, renamed; the journal begun anew), paid at the first change of a
// run, whenever the journal would reach 1/64 of the file, and at the end;
// and a result stored (store_result: its record appended to the journal
// and synced), paid for every result.  Cases: 20, 100 and 150 atoms with
// 5-point differences (4 displaced structures per coordinate), 100 atoms
// with 7-point differences (6) and 721 atoms with 3-point differences (2),
// without and with polarizabilities (Raman, one laser frequency), every
// step finished.  Beside it, in the same run, qvk's own writer
// (write_restart, the form of qvk and qvkdefine) on the same values, and
// the share of writing and syncing alone (the finished text written again
// through the atomic writer).
//   qvk_bench_rewrite DIR [repeats]     (DIR: a scratch directory on the disk to measure)
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_restart.h"
#include "dc/dc_memmgr.h"
#include "dc/dc_state.h"
#include "dc/dc_units.h"
#include "dc/master/master_job.h"
#include "dc/master/master_restart.h"
#include "foundation/qvk_tools.h"

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Deterministic values of a realistic size (gradients ~1e-3, dipoles ~1).
double value(long k) { return 1.0e-3 * std::sin(0.7 * static_cast<double>(k)) + 1.0e-6 * static_cast<double>(k % 97); }

}  // namespace

int main(int argc, char** argv) {
  using namespace qvk::dc;
  if (argc < 2) {
    std::fprintf(stderr, "usage: qvk_bench_rewrite DIR [repeats]\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::filesystem::create_directories(dir);
  std::ostringstream sink;  // the master log is not measured
  set_unit(41, &sink);
  std::printf("%6s %6s %5s %6s %10s %14s %14s %14s %14s\n", "atoms", "points", "pols", "steps", "file [MB]",
              "rewrite [s]", "result [ms]", "qvk writer [s]", "write+sync [s]");
  const std::pair<int, int> cases[] = {{20, 4}, {100, 4}, {100, 6}, {150, 4}, {721, 2}};
  for (const auto& [natoms, nder] : cases) {
    for (int ipol : {0, 1}) {
      reset_state();
      pool_reset();
      int loc = 1;
      memmgr(1024, "memdbg", loc, 41);
      loc = 1;
      memmgr(16, "init", loc, pool_words);
      flags.logunit = 41;
      job = job_rec{};
      ints.natoms = natoms;
      ints.ngrad = 3 * natoms;
      ints.nder = nder;
      ints.nsteps = ints.nder * ints.ngrad;
      ints.progno = 3;
      ints.calcno = 1;
      ints.ipol = ipol;
      job.switches.sets = tensor_sets(ipol);
      rname.cstep = 0.01;
      rname.omeg[0] = 0.0773;
      chars.mydir = dir;
      chars.tmpdir = "/scratch/qvkdc";
      chars.runtitle = "benchmark";
      chars.restartfile = dir + "/restart";
      result_blocks_new();
      // Every step finished, every value set (straight into the blocks).
      const int per = ints.nder * ints.ngrad;
      double* g = s8p(ints.locgrad, ints.ngrad * per);
      for (long k = 0; k < static_cast<long>(ints.ngrad) * per; ++k) g[k] = value(k);
      double* d = s8p(ints.locdipol, 3 * per);
      for (long k = 0; k < 3L * per; ++k) d[k] = 1.0 + value(k);
      double* p = s8p(ints.locpolar, 80 * per);
      for (long k = 0; k < 80L * per; ++k) p[k] = 10.0 + value(k);
      for (int s = 1; s <= ints.nsteps; ++s) load_flag(s, 1);

      std::vector<double> dc_t, step_t, qvk_t;
      for (int r = 0; r < repeats; ++r) {
        auto t0 = clock_type::now();
        wrestart();
        dc_t.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
        // A result of another step stored, as a slave's result is.
        const int step = 1 + (r * 97) % ints.nsteps;
        qvk::dc::step_results_rec res;
        for (int k = 0; k < 3; ++k) res.dipole[static_cast<std::size_t>(k)] = 0.1 * (k + 1);
        for (int k = 0; k < ints.ngrad; ++k) res.grad.push_back(value(k + step));
        res.pol.assign(static_cast<std::size_t>(8 * ipol), 10.0);
        load_flag(step, -1);
        t0 = clock_type::now();
        store_result(step, res);
        step_t.push_back(1.0e3 * std::chrono::duration<double>(clock_type::now() - t0).count());
        // The next repeat measures a rewrite from a cold start again.
        result_blocks_free();
        result_blocks_new();
        g = s8p(ints.locgrad, ints.ngrad * per);
        d = s8p(ints.locdipol, 3 * per);
        p = s8p(ints.locpolar, 80 * per);
        for (long k = 0; k < static_cast<long>(ints.ngrad) * per; ++k) g[k] = value(k) + 1.0e-9 * (r + 1);
        for (long k = 0; k < 3L * per; ++k) d[k] = 1.0 + value(k);
        for (long k = 0; k < 80L * per; ++k) p[k] = 10.0 + value(k);
        for (int s = 1; s <= ints.nsteps; ++s) load_flag(s, 1);
      }
      const double mb = static_cast<double>(std::filesystem::file_size(chars.restartfile)) / 1.0e6;

      // qvk's writer on the file's arrays, as the driver left them.
      qvk::control_rec rc;
      qvk::dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
      std::vector<int> istepfl;
      std::vector<std::string> nvmach;
      int status = 0;
      qvk::read_restart(chars.restartfile, rc, gradients, dipols, pols, gtenlao, gtenao, aten, istepfl, nvmach, status,
                        ipol > 0, false, nullptr);
      rc.progno = 3;
      rc.calcno = 1;
      rc.restartfile = dir + "/restart.qvk";
      if (ipol > 0) rc.dynfreq = {0.0773};
      for (int r = 0; r < repeats; ++r) {
        auto t0 = clock_type::now();
        qvk::write_restart(gradients, dipols, pols, gtenlao, gtenao, aten, istepfl, nvmach, rc, nullptr);
        qvk_t.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
      }
      std::vector<double> io_t;
      std::ifstream in(chars.restartfile, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (int r = 0; r < repeats; ++r) {
        auto t0 = clock_type::now();
        if (!qvk::write_file_atomic(dir + "/restart.io", text)) return 1;
        io_t.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
      }
      std::printf("%6d %6d %5s %6d %10.2f %14.4f %14.3f %14.4f %14.4f\n", natoms, nder + 1, ipol > 0 ? "yes" : "no",
                  ints.nsteps, mb, median(dc_t), median(step_t), median(qvk_t), median(io_t));
      std::fflush(stdout);
      result_blocks_free();
    }
  }
  set_unit(41, nullptr);
  return 0;
}
