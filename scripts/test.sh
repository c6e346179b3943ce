#!/usr/bin/env bash
# Checks first that no file includes a later folder and that the formatting follows
# .clang-format; then builds everything and runs the whole test suite three times: a normal
# build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and the GUI-free threaded tests
# under ThreadSanitizer. After the normal build it makes the Debian packages and tries them on a
# clean Debian 12 root (scripts/clean-machine-test.sh); at the end it runs each fuzz target
# briefly from its seed corpus. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

mkdir -p build
echo "=== folder order and formatting ==="
scripts/check-includes.sh
scripts/check-format.sh

jobs=$(nproc)
build_and_test() {  # name, cmake args..., -- ctest args...
  local name=$1; shift
  local cmake_args=() ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  echo "=== $name build ==="
  cmake -S . -B "build/$name" -G Ninja "${cmake_args[@]}" > "build/$name.cmake.log" 2>&1 \
    || { cat "build/$name.cmake.log"; exit 1; }
  cmake --build "build/$name" -j"$jobs"
  echo "=== $name tests ==="
  ctest --test-dir "build/$name" --output-on-failure -j"$jobs" "${ctest_args[@]}"
}

mkdir -p build
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

# The release tree is also the packages' (scripts/package.sh), hence their install prefix.
build_and_test release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr --
echo "=== Debian packages ==="
scripts/package.sh
echo "=== the packages on a clean machine ==="
scripts/clean-machine-test.sh
build_and_test asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=asan --
build_and_test tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=tsan --

echo "=== fuzz targets ==="
scripts/fuzz.sh "${TQL_FUZZ_SECONDS:-5}"
