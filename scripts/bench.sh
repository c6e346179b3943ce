#!/usr/bin/env bash
# Builds the release tree (build/release, as scripts/test.sh does) and runs the benchmarks:
# the dispatcher's latencies, the XModem upload throughput against lrzsz, the GUI timer's
# lateness beside a busy session window, the time of a whole upgrade against the paced
# simulator and the headless upgrader's CPU for a whole paced upgrade (one unit and eight)
# against sx -k. Arguments go to xmodem-throughput (--runs N, --bare/--slow/--fast BYTES). Takes
# about 25 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

mkdir -p build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/release.cmake.log 2>&1 \
  || { cat build/release.cmake.log; exit 1; }
cmake --build build/release -j"$(nproc)" --target comms-latency xmodem-throughput gui-latency upgrade-time headless-cpu

echo "=== $(nproc) cores; $(uptime) ==="
echo "=== comms-latency ==="
build/release/bench/comms-latency
echo "=== xmodem-throughput ==="
build/release/bench/xmodem-throughput "$@"
echo "=== gui-latency ==="
QT_QPA_PLATFORM=offscreen build/release/bench/gui-latency
echo "=== upgrade-time ==="
QT_QPA_PLATFORM=offscreen build/release/bench/upgrade-time
echo "=== headless-cpu ==="
build/release/bench/headless-cpu
