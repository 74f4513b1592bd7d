#!/usr/bin/env bash
# The benchmark of qvk (bench/bench.py): the 150-atom C1 case side by side
# with the plain numpy pipeline (alternating runs, medians, ratio, the
# BLAS/LAPACK provider named), qvk's stage times, C1 cases of 50 to 300 atoms
# and oh/ih clusters with time and peak memory, every run checked against
# the model's wavenumbers.
#   bench/run_bench.sh [BUILD_DIR] [WORK_DIR] [--runs N] [--quick]
# BUILD_DIR holds qvk and qvk_phases (default: build); WORK_DIR receives the
# cases (default: BUILD_DIR/bench-cases; made once, reused afterwards).
# The provider is whatever libblas.so.3 resolves to: switch it with
# update-alternatives, or for one run with
#   LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread bench/run_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
args=(--build "$build")
if [[ $# -ge 2 && $2 != --* ]]; then args+=(--work "$2"); shift 2; elif [[ $# -ge 1 ]]; then shift; fi
exec /usr/bin/python3 bench/bench.py "${args[@]}" "$@"
