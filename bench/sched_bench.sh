#!/usr/bin/env bash
# Overhead of the qvkdc scheduler: 200 steps of the Gaussian stand-in (which
# computes its analytic model and returns at once, no sleep) on 4 slaves on
# this machine, a private PVM daemon of its own.  The stand-in runs behind a
# wrapper that records its own wall time, so the time per step beyond the
# program's own time is measured, not guessed.
#   bench/sched_bench.sh [BUILD_DIR] [STEPS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-200}
work=$(mktemp -d /tmp/qvksched-XXXXXX)
export PVM_TMP="$work/pvm" PVM_ALLOW_ROOT=1
unset PVM_VMID PVMSOCK PVMEPID
mkdir -p "$PVM_TMP" "$work/run/tmp" "$work/run/log" "$work/prog"
pvmd_pid=
cleanup() {
  [[ -n "$pvmd_pid" ]] && { kill -TERM "$pvmd_pid" 2>/dev/null || true; wait "$pvmd_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# Benzene with the 7-point formula: 216 steps, the first $steps open; the
# bonds 0.01 % longer than the model's, so every displaced structure has forces.
/usr/bin/python3 "$root/tests/dc/tools/step_model.py" inputs "$work/run" benzene 1.0001 "1-$steps" 3
echo "molecule benzene" > "$work/settings"
# The wrapper: the stand-in's own wall time, one line per run.
cat > "$work/prog/g98" <<WRAP
#!/bin/sh
t0=\$(date +%s.%N)
"$root/testing/standins/bin/g98" "\$@"
rc=\$?
echo "\$t0 \$(date +%s.%N)" >> "$work/times"
exit \$rc
WRAP
chmod +x "$work/prog/g98"
cat > "$work/run/DCINPUT" <<DC
MYDIR $work/run
TMPDIR $work/run/tmp
LOGDIR $work/run/log
DCPATH $build/qvkdc
PROGDIR $work/prog
UPDATE 1
DC
echo "node $(hostname) 4 100" > "$work/run/USE_NODES"

# The daemon gets the stand-ins' settings in its environment (the slaves' environment).
export QVK_STANDIN="$work/settings"
pvmd </dev/null >"$PVM_TMP/pvmd.out" 2>&1 &
pvmd_pid=$!
for _ in $(seq 100); do [[ -e "$PVM_TMP/pvmd.$(id -u)" ]] && break; sleep 0.05; done

cd "$work/run"
t0=$(date +%s.%N)
"$build/qvkdc" > qvkdc.out 2>&1 || { echo "qvkdc failed:"; tail -20 qvkdc.out; exit 1; }
t1=$(date +%s.%N)
returned=$(grep -c " return  step " qvkdc.out || true)
/usr/bin/python3 - "$t0" "$t1" "$work/times" "$returned" "$steps" <<'PY'
import sys
t0, t1, times, returned, steps = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
runs = [tuple(map(float, l.split())) for l in open(times)]
own = sum(b - a for a, b in runs)
wall = t1 - t0
print("steps stored          %d of %d (program runs %d)" % (returned, steps, len(runs)))
print("qvkdc wall time       %.2f s (4 slaves on this machine)" % wall)
print("program's own time    %.2f s in all, %.3f s per run" % (own, own / len(runs)))
print("wall time per step    %.3f s" % (wall / steps))
print("beyond the program    %.3f s per step" % ((wall - own) / steps))
PY
