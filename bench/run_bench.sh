#!/usr/bin/env bash
# Times qvk on a large C1 case (150 atoms, nd 4; bench/large_case.py)
# against the plain numpy pipeline (bench/numpy_pipeline.py) that does the
# same reading, differencing, mass weighting and diagonalisation, and checks
# that both give the model's wavenumbers.  Then times the restart reader
# alone (qvk_bench_read, the 16 MB restart file of the case), beside the
# reader of a second build when one is given.
#   bench/run_bench.sh [BUILD_DIR] [WORK_DIR] [OTHER_BUILD_DIR]
# BUILD_DIR holds the qvk binary (default: build); WORK_DIR receives the
# case (default: BUILD_DIR/bench-large; made once, reused afterwards);
# OTHER_BUILD_DIR holds the qvk_bench_read of another version to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$build/bench-large}
py=/usr/bin/python3

if [[ ! -f "$work/restart" ]]; then
  echo "writing the case to $work"
  "$py" "$root/bench/large_case.py" "$work"
fi

now() { date +%s.%N; }
elapsed() { "$py" -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

t0=$(now)
(cd "$work" && "$build/qvk" >qvk.stdout 2>qvk.stderr)
t1=$(now)
"$py" "$root/bench/numpy_pipeline.py" "$work" >"$work/numpy.txt"
t2=$(now)

# Both against the model: the wavenumbers of the EIGVAL lines (f10.3) and the numpy ones.
grep '^ EIGVAL. :' "$work/qvk.out" | cut -c14- | tr -s ' ' '\n' | sed '/^$/d' >"$work/qvk.txt"
"$py" - "$work" <<'PY'
import sys
d = sys.argv[1]
ref = [float(x) for x in open(d + "/reference.txt").read().split()]
for name, tol in (("qvk.txt", 0.01), ("numpy.txt", 0.01)):
    got = [float(x) for x in open(d + "/" + name).read().split()]
    worst = max(abs(a - b) for a, b in zip(got, ref)) if len(got) == len(ref) else float("inf")
    print("%-10s %d wavenumbers, largest deviation from the model %.2e cm-1" % (name, len(got), worst))
    if worst > tol:
        sys.exit(1)
PY
echo "qvk            $(elapsed "$t0" "$t1") s"
echo "numpy pipeline $(elapsed "$t1" "$t2") s"

# The restart reader alone, five reads each, the two builds in turns.
for round in 1 2; do
  echo "reader, round $round:"
  echo "  this build   $("$build/qvk_bench_read" "$work" 5)"
  if [[ -n "${3:-}" ]]; then
    echo "  other build  $("$(cd "$3" && pwd)/qvk_bench_read" "$work" 5)"
  fi
done

# One rewrite of the restart file by the qvkdc master, after every step
# handed out and every result stored (median of five).
echo "restart rewrite of the qvkdc master:"
"$build/qvk_bench_rewrite" "$work/rewrite" 5
