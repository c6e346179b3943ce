#!/usr/bin/env bash
# Builds the release tree (build/release, as scripts/test.sh does) and runs the benchmarks:
# the dispatcher's latencies, the XModem upload throughput against lrzsz, the GUI timer's
# lateness beside a busy session window, the time of a whole upgrade against the paced
# simulator and the headless upgrader's CPU for a whole paced upgrade (one unit and eight)
# against sx -k, and (as root) the upload efficiency behind ser2net at 0, 10 and 50 ms round
# trip. Arguments go to xmodem-throughput (--runs N, --bare/--slow/--fast BYTES). Takes about 32
# minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh release comms-latency xmodem-throughput gui-latency upgrade-time headless-cpu \
  tql772-upgrader-cli tql772-sim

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
echo "=== serial-server-latency ==="
if [ "$(id -u)" -eq 0 ]; then
  bench/serial-server-latency.sh
else
  echo "skipped: it makes network namespaces, which needs root"
fi
