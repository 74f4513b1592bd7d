// qvk_phases: qvk's analysis stage by stage with the wall-clock time of each,
// for the benchmark (bench/run_bench.sh).  Run in the directory of a
// finished calculation like qvk itself; the report goes to qvk.out as
// usual, the times to standard error, one "phase <name> <seconds>" line per
// stage.  The stages run in the order of qvk_main (cases with optical
// activity, whose extra check lives in qvk_main, are not for timing here).
#include <chrono>
#include <cstdio>
#include <functional>

#include "analysis/qvk_main_state.h"

namespace {

void timed(const char* name, const std::function<void()>& stage) {
  const auto t0 = std::chrono::steady_clock::now();
  stage();
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  std::fprintf(stderr, "phase %-22s %.4f\n", name, dt.count());
}

}  // namespace

int main() {
  static qvk::qvk_run& run = *new qvk::qvk_run;
  timed("startup", [] { qvk::startup(run); });
  if (run.intensities_only()) {
    timed("intensities_only_setup", [] { qvk::intensities_only_setup(run); });
  } else {
    timed("symmetry_setup", [] { qvk::symmetry_setup(run); });
    timed("hessian_stage", [] { qvk::hessian_stage(run); });
    if (run.ctrl.dtype == "centr") timed("property_derivatives", [] { qvk::property_derivatives(run); });
    timed("isotopomer_symmetry", [] { qvk::isotopomer_symmetry(run); });
  }
  timed("mode_analysis", [] { qvk::mode_analysis(run); });
  timed("report_phase", [] { qvk::report_phase(run); });
  return 0;
}
