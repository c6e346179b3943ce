#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer + UBSan) apart from the
# main build, then runs each for a bounded time starting from its committed seed corpus.
# Usage: scripts/fuzz.sh [seconds per target, default 20] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings version_reply xmodem_transmit terminal)

# fuzz/ is a project of its own, with its own presets: the tree build/fuzz.
(cd fuzz && cmake --preset fuzz > /dev/null && cmake --build --preset fuzz)

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  work="build/fuzz/corpus/$target"  # new finds stay out of the committed seeds
  mkdir -p "$work"
  echo "=== $target: ${seconds}s ==="
  log="build/fuzz/$target.log"
  status=0
  "build/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$work" "fuzz/corpus/$target" \
    > "$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "$target: FAILED (exit $status; the crashing input is saved as crash-* here: $PWD)"
    exit 1
  fi
done
echo "all fuzz targets ran clean"
