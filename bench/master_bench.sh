#!/usr/bin/env bash
# What the qvkdc master pays per result taken: the bytes it writes (its
# write() calls: restart, its journal, logs and screen) and its CPU time,
# and its peak memory,
# for a C1 molecule of 150 atoms at 7 points (2700 steps) and of 721 atoms
# at 3 points (4326 steps), as qvkdefine prepares them, with six slaves on
# this machine whose Gaussian (bench/quick_g03) answers at once.  Each run
# is measured over RESULTS results (default 150: the restart file of 721
# atoms is rewritten about every 65 results) after the first 12, then
# stopped by SIGTERM (the time the stop takes, its last rewrite of restart
# included, is shown apart).  With a second build the same runs are made
# with it, the builds in turns, and shown side by side.
#   bench/master_bench.sh [BUILD_DIR] [OTHER_BUILD_DIR] [RESULTS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-$root/build}" && pwd)
other=${2:+$(cd "$2" && pwd)}
results=${3:-150}
top=$(mktemp -d /tmp/qvkmaster-XXXXXX)
pvmd_pid=
cleanup() {
  if [[ -n "$pvmd_pid" ]]; then
    kill -TERM "$pvmd_pid" 2>/dev/null || true
    wait "$pvmd_pid" 2>/dev/null || true
  fi
  rm -rf "$top"
}
trap cleanup EXIT

export PVM_ALLOW_ROOT=1 OPENBLAS_NUM_THREADS=1
unset PVM_VMID PVMSOCK PVMEPID
export PATH="$root/testing/standins:$root/testing/standins/bin:$PATH"
mkdir -p "$top/prog"
cp "$root/bench/quick_g03" "$top/prog/g03"
printf 'molecule water\n' > "$top/settings"
export QVK_STANDIN="$top/settings"

# The case NAME of N atoms at the formula NUMDERIV, prepared once by qvkdefine.
prepare() {
  local name=$1 n=$2 numderiv=$3 dir=$top/case.$1
  mkdir -p "$dir"
  /usr/bin/python3 - "$dir/gaussian.com" "$n" <<'PY'
import math, sys
path, n = sys.argv[1], int(sys.argv[2])
side = math.ceil(n ** (1.0 / 3.0))
state = 12345
def jitter():
    global state
    state = (state * 1103515245 + 12345) % 2**32
    return 0.2 * (((state >> 8) % 20001) / 10000.0 - 1.0)
lines = ["%chk=model.chk", "#p HF/STO-3G Force", "", "cluster of %d atoms" % n, "", "0 1"]
for k in range(n):
    i, j, l = k % side, (k // side) % side, k // (side * side)
    x, y, z = 1.6 * i + jitter(), 1.6 * j + jitter(), 1.6 * l + jitter()
    lines.append("%-4s%20.12f%20.12f%20.12f" % ("CHON"[k % 4], x, y, z))
open(path, "w").write("\n".join(lines) + "\n\n")
PY
  printf '$qvk_control\n$symmetry c1\n$numderiv %s\n$end\n' "$numderiv" > "$dir/defaults"
  { echo defaults; for _ in $(seq 60); do echo; done; } > "$dir/.answers"
  (cd "$dir" && "$build/qvkdefine" < .answers > define.out 2>&1) || { tail -20 "$dir/define.out"; exit 1; }
  rm -f "$dir/.answers" "$dir/defaults"
}

# One run of the case with the qvkdc of $2; its figures go to $top/result.$1.$3.
run() {
  local name=$1 bin=$2 tag=$3 work=$top/run
  rm -rf "$work"
  cp -r "$top/case.$name" "$work"
  mkdir -p "$work/tmp" "$work/log"
  sed -i "s|^MYDIR .*|MYDIR $work|;s|^TMPDIR .*|TMPDIR $work/tmp|;s|^LOGDIR .*|LOGDIR $work/log|;s|^DCPATH .*|DCPATH $bin/qvkdc|" "$work/DCINPUT"
  printf 'PROGDIR %s/\nUPDATE 1\n' "$top/prog" >> "$work/DCINPUT"
  echo "node $(hostname) 6 100" > "$work/USE_NODES"
  export PVM_TMP="$top/pvm"
  rm -rf "$PVM_TMP"
  mkdir -p "$PVM_TMP"
  pvmd </dev/null >"$PVM_TMP/pvmd.out" 2>&1 &
  pvmd_pid=$!
  for _ in $(seq 100); do [[ -e "$PVM_TMP/pvmd.$(id -u)" ]] && break; sleep 0.05; done
  (cd "$work" && /usr/bin/python3 - "$bin/qvkdc" "$results" > "$top/result.$name.$tag" <<'PY'
import os, signal, subprocess, sys, time
exe, n = sys.argv[1], int(sys.argv[2])
warm = 12
tick = os.sysconf("SC_CLK_TCK")
def taken():
    with open("qvkdc.out", errors="replace") as f:
        return f.read().count(" return  step ")
def sample(pid):
    with open("/proc/%d/io" % pid) as f:
        io = dict(l.split(": ") for l in f.read().split("\n") if l)
    with open("/proc/%d/stat" % pid) as f:
        st = f.read().rsplit(")", 1)[1].split()
    return int(io["wchar"]), (int(st[11]) + int(st[12])) / tick, time.monotonic()
with open("qvkdc.out", "w") as out:
    p = subprocess.Popen([exe], stdout=out, stderr=subprocess.STDOUT)
points = []
for want in (warm, warm + n):
    while taken() < want:
        if p.poll() is not None:
            sys.exit("qvkdc ended early (status %s)" % p.returncode)
        time.sleep(0.05)
    points.append((taken(),) + sample(p.pid))
(r0, w0, c0, t0), (r1, w1, c1, t1) = points
with open("/proc/%d/status" % p.pid) as f:
    peak = [int(l.split()[1]) for l in f if l.startswith("VmHWM:")][0] / 1024.0
p.send_signal(signal.SIGTERM)
s0 = time.monotonic()
p.wait()
k = r1 - r0
size = os.path.getsize("restart")
print("%d %.6f %.6f %.6f %.3f %.3f %.1f" % (k, (w1 - w0) / k / 1e6, (c1 - c0) / k, (t1 - t0) / k,
                                           time.monotonic() - s0, size / 1e6, peak))
PY
  ) || { tail -20 "$work/qvkdc.out"; exit 1; }
  kill -TERM "$pvmd_pid" 2>/dev/null || true
  wait "$pvmd_pid" 2>/dev/null || true
  pvmd_pid=
}

prepare atoms150 150 3
prepare atoms721 721 1
for name in atoms150 atoms721; do
  run "$name" "$build" this
  if [[ -n "$other" ]]; then run "$name" "$other" other; fi
done

/usr/bin/python3 - "$top" "$results" "${other:+yes}" <<'PY'
import sys
top, n, other = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "yes"
labels = {"atoms150": "150 atoms, 7 points", "atoms721": "721 atoms, 3 points"}
builds = [("this", "this build")] + ([("other", "other build")] if other else [])
print("qvkdc master per result taken, over %d results after the first 12; six slaves, quick_g03" % n)
print("%-22s %-12s %8s %12s %12s %12s %8s %8s" % ("case", "build", "restart", "written", "CPU", "wall", "stop",
                                                 "peak"))
print("%-22s %-12s %8s %12s %12s %12s %8s %8s" % ("", "", "[MB]", "[MB/result]", "[s/result]", "[s/result]", "[s]",
                                                 "[MB]"))
for name in ("atoms150", "atoms721"):
    for tag, label in builds:
        k, w, c, t, stop, size, peak = open("%s/result.%s.%s" % (top, name, tag)).read().split()
        print("%-22s %-12s %8.1f %12.3f %12.4f %12.4f %8.2f %8.0f" % (labels[name], label, float(size), float(w),
                                                                     float(c), float(t), float(stop), float(peak)))
PY
