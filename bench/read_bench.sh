#!/usr/bin/env bash
# Times the restart reader alone (qvk_bench_read, the 16 MB restart file of
# the 150-atom case of bench/large_case.py), beside the reader of a second
# build when one is given; five reads each, the builds in turns.
#   bench/read_bench.sh [BUILD_DIR] [WORK_DIR] [OTHER_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$build/bench-large}
if [[ ! -f "$work/restart" ]]; then
  echo "writing the case to $work"
  /usr/bin/python3 "$root/bench/large_case.py" "$work"
fi
for round in 1 2; do
  echo "reader, round $round:"
  echo "  this build   $("$build/qvk_bench_read" "$work" 5)"
  if [[ -n "${3:-}" ]]; then
    echo "  other build  $("$(cd "$3" && pwd)/qvk_bench_read" "$work" 5)"
  fi
done

# One rewrite of the restart file by the qvkdc master, after every step
# handed out and every result stored (median of five), beside qvk's writer.
echo "restart rewrite of the qvkdc master:"
"$build/qvk_bench_rewrite" "$work/rewrite" 5
