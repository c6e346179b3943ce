#!/usr/bin/env bash
# Checks first that no file includes a later folder and that the formatting follows
# .clang-format; then builds everything and runs the whole test suite three times: a normal
# build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and the GUI-free code under
# ThreadSanitizer (the presets release, asan and tsan of CMakePresets.json). After the normal
# build it makes the Debian packages from a fresh clone of the committed tree and tries them on a
# clean Debian 12 root (scripts/clean-machine-test.sh); at the end it runs each fuzz target
# briefly from its seed corpus. Exits non-zero on any failure. This is what CI runs.
#
# scripts/test.sh --quick: the checks, the release build, its `unit` tests and the test names only.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
scripts/install-deps.sh

echo "=== folder order and formatting ==="
scripts/check-includes.sh
scripts/check-format.sh

build_and_test() {  # preset, ctest args...
  local preset=$1; shift
  echo "=== $preset build ==="
  scripts/build.sh "$preset"
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j"$(nproc)" "$@"
}

if $quick; then
  build_and_test release -L unit
else
  build_and_test release
fi
echo "=== test names ==="
scripts/check-test-names.sh build/release
if $quick; then
  exit 0
fi

echo "=== Debian packages from a fresh clone, on a clean machine ==="
scripts/clean-machine-test.sh
build_and_test asan
build_and_test tsan

echo "=== fuzz targets ==="
scripts/fuzz.sh "${TQL_FUZZ_SECONDS:-5}"
