#!/usr/bin/env bash
# How well qvkdc keeps its slaves busy: the same run of STEPS steps (default
# 48) of the Gaussian stand-in, each program run held for SECONDS seconds
# (default 2; the stand-in's sleep fault), with 4 and with 16 slaves on this
# machine, one after the other in one invocation, each on a private PVM
# daemon of its own.  The stand-in runs behind a wrapper that records its
# own start and end, so the program time is measured, not guessed.
# Reported side by side: wall time of qvkdc, utilisation (program time /
# (wall x slaves)), the wall time with 16 slaves relative to 4, and the
# master's CPU time (user + system) relative to its wall time.
#   bench/sched_bench.sh [BUILD_DIR] [STEPS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-48}
hold=${3:-2}
top=$(mktemp -d /tmp/qvksched-XXXXXX)
pvmd_pid=
cleanup() {
  if [[ -n "$pvmd_pid" ]]; then
    kill -TERM "$pvmd_pid" 2>/dev/null || true
    wait "$pvmd_pid" 2>/dev/null || true
  fi
  rm -rf "$top"
}
trap cleanup EXIT

# One run with $1 slaves; its figures go to $top/result.$1.
run() {
  local slaves=$1 work=$top/s$1
  export PVM_TMP="$work/pvm" PVM_ALLOW_ROOT=1
  unset PVM_VMID PVMSOCK PVMEPID
  mkdir -p "$PVM_TMP" "$work/run/tmp" "$work/run/log" "$work/prog"
  # Benzene with the 7-point formula: 216 steps, the first $steps open; the
  # bonds 0.01 % longer than the model's, so every displaced structure has forces.
  /usr/bin/python3 "$root/tests/dc/tools/step_model.py" inputs "$work/run" benzene 1.0001 "1-$steps" 3
  printf 'molecule benzene\nsleep g98 all seconds=%s\n' "$hold" > "$work/settings"
  # The wrapper: the stand-in's own start and end, one line per run.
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
  echo "node $(hostname) $slaves 100" > "$work/run/USE_NODES"
  # The daemon gets the stand-ins' settings in its environment (the slaves' environment).
  export QVK_STANDIN="$work/settings"
  pvmd </dev/null >"$PVM_TMP/pvmd.out" 2>&1 &
  pvmd_pid=$!
  for _ in $(seq 100); do [[ -e "$PVM_TMP/pvmd.$(id -u)" ]] && break; sleep 0.05; done
  # qvkdc under a timer that also takes its CPU time.
  (cd "$work/run" && /usr/bin/python3 - "$build/qvkdc" > "$top/master.$slaves" <<'PY'
import resource, subprocess, sys, time
t0 = time.monotonic()
with open("qvkdc.out", "w") as out:
    rc = subprocess.run([sys.argv[1]], stdout=out, stderr=subprocess.STDOUT).returncode
wall = time.monotonic() - t0
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print(rc, wall, ru.ru_utime + ru.ru_stime)
PY
  )
  kill -TERM "$pvmd_pid" 2>/dev/null || true
  wait "$pvmd_pid" 2>/dev/null || true
  pvmd_pid=
  read -r rc wall cpu < "$top/master.$slaves"
  if [[ "$rc" != 0 ]]; then
    echo "qvkdc with $slaves slaves failed (status $rc):"
    tail -20 "$work/run/qvkdc.out"
    exit 1
  fi
  local returned
  returned=$(grep -c " return  step " "$work/run/qvkdc.out" || true)
  echo "$slaves $wall $cpu $returned $work/times" > "$top/result.$slaves"
}

run 4
run 16
/usr/bin/python3 - "$top/result.4" "$top/result.16" "$steps" "$hold" <<'PY'
import sys
rows = []
for f in sys.argv[1:3]:
    slaves, wall, cpu, returned, times = open(f).read().split()
    runs = [tuple(map(float, l.split())) for l in open(times)]
    own = sum(b - a for a, b in runs)
    rows.append((int(slaves), float(wall), float(cpu), int(returned), len(runs), own))
steps, hold = int(sys.argv[3]), float(sys.argv[4])
print("%d steps, program runs of %.1f s (Gaussian stand-in), slaves on this machine" % (steps, hold))
print("%-34s %12s %12s" % ("", "4 slaves", "16 slaves"))
def line(label, fmt, k):
    print("%-34s %12s %12s" % (label, fmt % k(rows[0]), fmt % k(rows[1])))
line("steps stored (program runs)", "%s", lambda r: "%d (%d)" % (r[3], r[4]))
line("qvkdc wall time [s]", "%.2f", lambda r: r[1])
line("program time in all [s]", "%.2f", lambda r: r[5])
line("utilisation [%]", "%.1f", lambda r: 100.0 * r[5] / (r[1] * r[0]))
line("master CPU time [s]", "%.2f", lambda r: r[2])
line("master CPU / wall [%]", "%.2f", lambda r: 100.0 * r[2] / r[1])
print("%-34s %12s %12.2f" % ("wall time relative to 4 slaves", "1.00", rows[1][1] / rows[0][1]))
PY
