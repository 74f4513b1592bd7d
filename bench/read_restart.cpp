// qvk_bench_read: times the reading of a restart file by read_restart, the
// reader qvk and qvkdefine share, on a finished case (bench/large_case.py
// writes one: 150 atoms, nd 4, 16 MB).  It reads the file `repeats` times
// and prints the fastest and the median time of one read, and a checksum of
// the values so that two builds can be compared on the same file.
//   qvk_bench_read DIR [repeats]      (DIR holds qvk_control and restart)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/qvk_control.h"
#include "control/qvk_restart.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qvk_bench_read DIR [repeats]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::filesystem::current_path(argv[1]);

  std::vector<double> seconds;
  double checksum = 0.0;
  for (int k = 0; k < repeats; ++k) {
    qvk::control_rec rc;
    qvk::init_ctrl(rc);
    qvk::dmatrix gradients, dipols, pols, gtenlao, gtenao, aten;
    std::vector<int> istepfl;
    std::vector<std::string> nvmach;
    int status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    qvk::read_restart("restart", rc, gradients, dipols, pols, gtenlao, gtenao, aten, istepfl, nvmach, status, false,
                      false, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    if (status != qvk::restart_done) {
      std::fprintf(stderr, "restart status %d, not a finished file\n", status);
      return 1;
    }
    checksum = 0.0;
    for (double v : gradients.vec()) checksum += v;
    for (double v : dipols.vec()) checksum += v;
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("read_restart   fastest %.3f s   median %.3f s   (%d reads, checksum %.12e)\n", seconds.front(),
              seconds[seconds.size() / 2], repeats, checksum);
  return 0;
}
