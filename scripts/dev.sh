#!/usr/bin/env bash
# Set-up, build and test driver for a Debian machine (run as root from the
# repository).  Every step is idempotent.
#   scripts/dev.sh example   install what is missing, build, analyse the bundled example
#   scripts/dev.sh test      install what is missing, build, run every test
#   scripts/dev.sh deps|build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QVK_BUILD_DIR:-$root/build}

# libopenblas0-pthread: Debian's OpenBLAS becomes the provider behind
# libblas.so.3 and liblapack.so.3 (qvk links those); the reference libraries
# stay installed, so update-alternatives can switch back.
packages=(g++ gfortran cmake ninja-build liblapack-dev libblas-dev libopenblas0-pthread
          libgtest-dev googletest python3 python3-numpy python3-periodictable
          gnuplot-nox pvm pvm-dev)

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

build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)"
}

run_tests() {
  ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 600
}

# The same suite once more in a debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (array bounds of farray checked as well): a
# memory fault or undefined operation fails the run even where the numbers
# happen to come out right.
run_sanitized_tests() {
  local sbuild=${build}-sanitize
  cmake -S "$root" -B "$sbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" >/dev/null
  cmake --build "$sbuild" -j "$(nproc)"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$sbuild" -j "$(nproc)" --output-on-failure --timeout 900
}

# Analyses the bundled example (water, restart file of an analytic force
# field) in a scratch copy, so the repository stays as it is.
example() {
  local work="$build/example-water"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$root"/examples/water/* "$work"/
  (cd "$work" && "$build/qvk")
  echo "qvk analysed examples/water in $work"
  echo "the report is $work/qvk.out"
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test) deps; build; run_tests; run_sanitized_tests ;;
  example) deps; build; example ;;
  *) echo "usage: scripts/dev.sh deps|build|test|example" >&2; exit 2 ;;
esac
