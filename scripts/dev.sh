#!/usr/bin/env bash
# Set-up, build and test driver for a Debian machine (run as root from the
# repository).  Every step is idempotent.
#   scripts/dev.sh example   install what is missing, build the three programs (no tests), run the
#                            whole chain on the bundled example (qvkdefine, qvkdc on a private PVM
#                            daemon, qvk)
#   scripts/dev.sh test      install what is missing, build, run every test (the fuzz targets
#                            over their corpus and a fixed number of mutations: repeatable)
#   scripts/dev.sh fuzz      install what is missing, build the fuzz targets and explore with
#                            them for QVK_FUZZ_SECONDS each (findings kept in build-fuzz/findings)
#   scripts/dev.sh deps|build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QVK_BUILD_DIR:-$root/build}

# libopenblas0-pthread: Debian's OpenBLAS becomes the provider behind
# libblas.so.3 and liblapack.so.3 (qvk links those); the reference libraries
# stay installed, so update-alternatives can switch back.
# python3-cclib and openbabel: the viewer files are read back by the readers chemists use.
# faketime: the tests of qvkdc's clock step the master's wall clock (libfaketime).
packages=(g++ gfortran cmake ninja-build liblapack-dev libblas-dev libopenblas0-pthread
          libgtest-dev googletest python3 python3-numpy python3-periodictable
          gnuplot-nox pvm pvm-dev python3-cclib openbabel clang libclang-rt-14-dev faketime strace)

deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# build [TARGET...]: the whole tree, or only the targets named.
build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  if (($#)); then
    cmake --build "$build" -j "$(nproc)" --target "$@"
  else
    cmake --build "$build" -j "$(nproc)"
  fi
}

# What the example runs: the three programs (the stand-ins are scripts).
example_targets=(qvkdefine qvkdc qvk)

# Twice as many tests as cores at once: the runs of qvkdc spend most of their
# time waiting for the scheduler's passes and the stand-ins.
jobs=$(( $(nproc) * 2 ))

run_tests() {
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
}

# The same suite once more in a debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (array bounds of farray checked as well): a
# memory fault or undefined operation fails the run even where the numbers
# happen to come out right.
run_sanitized_tests() {
  local sbuild=${build}-sanitize
  cmake -S "$root" -B "$sbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVK_SANITIZE=ON -DCMAKE_CXX_FLAGS= >/dev/null
  cmake --build "$sbuild" -j "$(nproc)"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$sbuild" -j "$jobs" --output-on-failure --timeout 900
}

# The libFuzzer targets of the readers (fuzz/), built with clang (coverage,
# AddressSanitizer, UndefinedBehaviorSanitizer) in their own directory.
fuzz_build() {
  fbuild=${build}-fuzz
  cmake -S "$root" -B "$fbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQVK_FUZZ=ON -DQVK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$fbuild" --target fuzz_targets -j "$(nproc)"
}

# fuzz_all MODE OUT OPTION...: every target side by side (as many at once as
# there are cores), with the libFuzzer options given.  libFuzzer first runs
# the corpus folders fuzz/seeds/<target> (valid files) and
# fuzz/regressions/<target> (inputs that once broke a reader), then inputs
# of its own: in MODE "fixed" as many as fuzz_runs gives for the target.
# What a target grows goes to a scratch folder removed at the end, so the
# next run starts from the same state; an input that crashes, hangs, leaks
# or draws a sanitizer report is written to OUT and fails the step.
fuzz_all() {
  local mode=$1 out=$2
  shift 2
  local work
  # A fixed-length scratch path in the fixed mode (see below).
  if [[ $mode == fixed ]]; then work=$(mktemp -d /tmp/qvk-fuzz.XXXXXX); else work=$(mktemp -d); fi
  mkdir -p "$out"
  local targets=()
  for exe in "$fbuild"/fuzz/fuzz_*; do targets+=("$(basename "$exe")"); done
  export fbuild work out root mode
  export fuzz_options="$*"
  printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c '
    t={}
    mkdir -p "$work/$t"
    extra=() pre=()
    [[ $mode == fixed ]] && extra=("-runs=$(fuzz_runs "$t")")
    # Address-space layout randomisation off in the fixed mode: with it, the
    # coverage a target reaches (and so the inputs it makes next) varied
    # from run to run; without it, the same runs reach the same coverage.
    if [[ $mode == fixed ]] && setarch "$(uname -m)" -R true 2>/dev/null; then pre=(setarch "$(uname -m)" -R); fi
    exe=$fbuild/fuzz/$t grown=$work/$t artifacts=$out/$t- corpora=()
    if [[ $mode == fixed ]]; then
      # The coverage reached also varied with the length of the clone'"'"'s path:
      # libFuzzer takes the values a target compares (addresses among them)
      # as material for its next inputs, and the heap and stack move with the
      # length of every path and variable the process holds. The target runs
      # from copies under the fixed-length scratch path, writes its findings
      # there (copied to OUT afterwards) and has an empty environment, so that
      # every clone sees the same. (Absolute paths: a target changes its
      # working folder before it reads the corpora.)
      mkdir -p "$work/$t/grown" "$work/$t/found"
      ln -s "$exe" "$work/$t/run"
      exe=$work/$t/run grown=$work/$t/grown artifacts=$work/$t/found/
      pre=(env -i PATH=/usr/bin:/bin "${pre[@]}")
      cd "$work/$t"
    fi
    for kind in seeds regressions; do
      src=$root/fuzz/$kind/$t
      [[ -d $src ]] || continue
      if [[ $mode == fixed ]]; then
        cp -r "$src" "$work/$t/$kind"
        src=$work/$t/$kind
      fi
      corpora+=("$src")
    done
    if "${pre[@]}" "$exe" $fuzz_options "${extra[@]}" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
         -artifact_prefix="$artifacts" "$grown" "${corpora[@]}" >"$work/$t.log" 2>&1; then
      if [[ $mode == fixed ]]; then
        echo "fuzz $t: $(grep -o "Done [0-9]* runs" "$work/$t.log"), $(grep -o "DONE *cov: [0-9]* ft: [0-9]*" "$work/$t.log" | sed "s/DONE *//"), no finding" >"$work/$t.result"
      else
        echo "fuzz $t: $(grep -o "Done [0-9]* runs in [0-9]* second(s)" "$work/$t.log"), no finding" >"$work/$t.result"
      fi
    else
      { echo "fuzz $t: FAILED"
        grep -E "ERROR|SUMMARY|runtime error|deadly|Test unit written" "$work/$t.log" | head -20; } >"$work/$t.result"
      touch "$work/failed"
      if [[ $mode == fixed ]]; then
        for f in "$work/$t/found"/*; do [[ -e $f ]] && cp "$f" "$out/$t-${f##*/}"; done
      fi
    fi'
  # One line (or report) per target, in the order of the targets.
  for t in "${targets[@]}"; do cat "$work/$t.result" 2>/dev/null || echo "fuzz $t: no result"; done
  local failed=0
  [[ -e $work/failed ]] && failed=1
  rm -rf "$work"
  if ((failed)); then
    echo "fuzzing found faults: the inputs are in $out" >&2
    return 1
  fi
}

# Runs per target in the test command's fuzz step, the checked-in corpus
# included: chosen so the step takes about as long as the former 15 s per
# target (measured with taskset -c 0,1 on this project's shared 8-core
# machine: 45 to 105 s for the seven targets, against about 70 s before;
# the journal's target, which writes two files per input, takes about 25 s of
# one core for its 8000).  A fixed count from a fixed seed, never a time
# limit, so how far a target gets does not depend on the machine's speed or
# load.
fuzz_runs() {
  case $1 in
    fuzz_control) echo 15000 ;;
    fuzz_dc_control) echo 20000 ;;
    fuzz_dc_structures) echo 20000 ;;
    fuzz_journal) echo 8000 ;;
    fuzz_outputs) echo 12000 ;;
    fuzz_restart) echo 12000 ;;
    fuzz_run_inputs) echo 12000 ;;
    fuzz_structures) echo 12000 ;;
    *) echo 12000 ;;
  esac
}
export -f fuzz_runs

# The fuzz step of the test command: repeatable.  Every target runs its
# seeds and regression inputs, then mutations from seed 1 up to its
# fuzz_runs count; -reload=0 keeps libFuzzer from re-reading its corpus on a
# timer.  The same commit gives the same runs and the same outcome.
run_fuzz_fixed() {
  fuzz_build
  local failures=$fbuild/ci-failures
  rm -rf "$failures"
  fuzz_all fixed "$failures" -seed=1 -reload=0
}

# Exploration (scripts/dev.sh fuzz): a fresh random exploration of
# QVK_FUZZ_SECONDS seconds per target (default 15) from the same corpus.
# Its findings stay in build-fuzz/findings from one run to the next; one that
# is fixed becomes a regression input (fuzz/regressions/<target>/, under a
# name that says what broke) and a test of the reader.
run_fuzz_explore() {
  fuzz_build
  local secs=${QVK_FUZZ_SECONDS:-15}
  local findings=$fbuild/findings
  local status=0
  fuzz_all explore "$findings" -max_total_time="$secs" || status=$?
  local n
  n=$(find "$findings" -type f | wc -l)
  echo "exploration: $n finding(s) kept in $findings"
  return "$status"
}

# The whole chain on the bundled example (examples/water: Turbomole inputs of
# water and the answers of the preparation dialogue), in a scratch copy so the
# repository stays as it is: qvkdefine reads the answers, qvkdc runs the single
# points with three slaves on a private PVM daemon of its own, qvk analyses.
# The quantum-chemistry programs, choose_nodes and mkdcinput are the stand-ins
# of testing/standins (the single points come from an analytic force field).
# The daemon goes on every way out, Ctrl-C included.
example() {
  local src="$root/examples/water" work="$build/example-water"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$src"/{control,coord,basis,auxbasis,mos,job.last} "$work"/
  export PATH="$build:$root/testing/standins:$root/testing/standins/bin:$PATH"
  export QVK_STANDIN="$work/standins.settings"
  printf 'molecule water\nlog %s\n' "$work/standins.log" > "$QVK_STANDIN"
  cd "$work"

  echo "== qvkdefine (answers from examples/water/answers; dialogue in $work/qvkdefine.out)"
  if ! qvkdefine < "$src/answers" > qvkdefine.out 2>&1; then
    tail -n 20 qvkdefine.out >&2
    echo "qvkdefine failed: see $work/qvkdefine.out" >&2
    return 1
  fi

  echo "== qvkdc (three slaves on a private PVM daemon)"
  export PVM_ALLOW_ROOT=1
  PVM_TMP=$(mktemp -d /tmp/qvk-example.XXXXXX)
  export PVM_TMP
  unset PVM_VMID PVMSOCK PVMEPID
  pvmd </dev/null >"$PVM_TMP/pvmd.out" 2>&1 &
  pvmd_pid=$!
  trap example_cleanup EXIT
  trap 'exit 130' INT TERM
  local k
  for k in $(seq 200); do
    [ -e "$PVM_TMP/pvmd.$(id -u)" ] && break
    sleep 0.05
  done
  if [ ! -e "$PVM_TMP/pvmd.$(id -u)" ]; then
    cat "$PVM_TMP/pvmd.out" >&2
    echo "the PVM daemon did not start" >&2
    return 1
  fi
  # The master's progress lines as they come (hand-outs "->", results "<-").
  local status
  set +e
  qvkdc 2>&1 | tee qvkdc.out | grep --line-buffered -E 'sending step|return  step|!!|######|CAUTION|time used'
  status=${PIPESTATUS[0]}
  set -e
  # qvkdc exits 0 only when every step is done; otherwise its last lines say
  # which steps are undone and why, and "run qvkdc again to continue".
  if [ "$status" -ne 0 ]; then
    echo "qvkdc did not finish every step (status $status): see $work/qvkdc.out" >&2
    return 1
  fi
  example_cleanup
  trap - EXIT INT TERM

  echo "== qvk"
  if ! qvk > qvk.stdout 2>&1; then
    tail -n 20 qvk.stdout >&2
    echo "qvk failed: see $work/qvk.stdout" >&2
    return 1
  fi
  echo
  echo "the report is $work/qvk.out"
  echo "the spectra (gnuplot input, PostScript plots):"
  local f
  for f in "$work"/*.gpin "$work"/*.eps; do
    [ -e "$f" ] && echo "  $f"
  done
  echo "the viewer files: $work/g98.out (Gaussian style), $work/xmol.XYZ.out (XYZ frames)"
}

# The example's daemon and every process of its folder stop; the folder goes.
example_cleanup() {
  if [ -n "${pvmd_pid:-}" ]; then
    kill -TERM "$pvmd_pid" 2>/dev/null || true
    wait "$pvmd_pid" 2>/dev/null || true
    pvmd_pid=
  fi
  if [ -n "${PVM_TMP:-}" ] && [ -d "$PVM_TMP" ]; then
    local pids
    pids=$(grep -lsz "^PVM_TMP=$PVM_TMP\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
    rm -rf "$PVM_TMP"
  fi
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test) deps; build; run_tests; run_sanitized_tests; run_fuzz_fixed ;;
  fuzz) deps; run_fuzz_explore ;;
  example) deps; build "${example_targets[@]}"; example ;;
  *) echo "usage: scripts/dev.sh deps|build|test|fuzz|example" >&2; exit 2 ;;
esac
