#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it, together with a simulated
# TQL-772 on a pseudo-terminal, so the whole upgrade can be watched without hardware.
#
#   scripts/run.sh             the demonstration: simulator on COM1 and sample firmware files;
#                              without a display it runs the command-line upgrader instead
#   scripts/run.sh --headless  the command-line demonstration, with or without a display
#   scripts/run.sh --real      the program alone, for a real TQL-772 (see README.md)
#
# SIM_BAUD=19200 scripts/run.sh paces the simulated line like a real one (about 5 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh release tql772-upgrader tql772-upgrader-cli tql772-sim

bin=build/release/bin
mode=window
case "${1:-}" in
  --real) mode=real ;;
  --headless) mode=headless ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "$mode" = real ]; then
    cat >&2 <<TXT
No display found: the desktop program needs one. Without a display, upgrade from the command line:
  $bin/tql772-upgrader-cli --port COM<n> --device-type II|III     ($bin/tql772-upgrader-cli --help)
TXT
    exit 1
  fi
  [ "$mode" = window ] && echo "No display found: running the headless demonstration instead."
  mode=headless
fi
if [ "$mode" = real ]; then
  exec "$bin/tql772-upgrader"
fi

build/release/tools/tql772-sim/tql772-sim --sample-files "$bin" > /dev/null

mkdir -p "$bin/ports" "$bin/sim-out"
sim_args=(--ports-dir "$bin/ports" --com 1 --out-dir "$bin/sim-out" --suffix 24 --release R73)
[ -n "${SIM_BAUD:-}" ] && sim_args+=(--baud "$SIM_BAUD")
build/release/tools/tql772-sim/tql772-sim "${sim_args[@]}" > "$bin/sim-out/simulator.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q '^READY' "$bin/sim-out/simulator.log" && break; sleep 0.1; done

echo "A simulated TQL-772 (release R73, hardware Q24, WIPSoft plug-in) answers on COM1."
echo "What the simulator received is logged in $bin/sim-out/simulator.log."
if [ "$mode" = headless ]; then
  echo "+ $bin/tql772-upgrader-cli --port COM1 --device-type III --yes"
  status=0
  "$bin/tql772-upgrader-cli" --port COM1 --device-type III --yes || status=$?
  echo "exit status $status"
  exit "$status"
fi
echo 'In the dialog choose COM1 and "TQL-772 III", press OK, and confirm the upgrade.'
"$bin/tql772-upgrader"
