#!/usr/bin/env bash
# Load run, not part of the suite: UNITS simulated units on faulty lines, upgraded at once by the
# command line at nice 19 while a busy loop holds every core, RUNS times over. The simulators
# repeat their start character every 50 ms, so a starved upgrader meets stray start characters
# and late replies. A unit counts as failed unless its simulator received the three files whole
# and in order and then SUB. Prints a line per run and the failures in total (the goal is 0).
# Usage: scripts/starved-soak.sh [runs, default 10] [units, default 8]
# Builds what it needs in the release tree, build/release; TQL_BUILD names another tree, already
# configured, to build and use instead.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
units=${2:-8}
build=${TQL_BUILD:-}
if [ -n "$build" ]; then
  cmake --build "$build" --target tql772-upgrader-cli tql772-sim > /dev/null
else
  build=build/release
  scripts/build.sh release tql772-upgrader-cli tql772-sim > /dev/null
fi
sim=$build/tools/tql772-sim/tql772-sim

work=$(mktemp -d)
hogs=()
sims=()
cleanup() {
  for pid in "${hogs[@]}" "${sims[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A copy run from its own folder keeps its files beside it.
cp "$build/bin/tql772-upgrader-cli" "$work/"
"$sim" --sample-files "$work" > /dev/null
mkdir -p "$work/ports"
files="$work/dwl.dwl,$work/R7.46.0_Q24.dwl,$work/ads_WIPSoft_256KB.wpb.dwl"
# The fault each unit's line plays, in turn.
faults=("--flip-bit-every 3001" "--drop-byte-every 4001" "--duplicate-byte-every 5003" "--nak-every 7")

for ((core = 0; core < $(nproc); ++core)); do
  (while :; do :; done) &
  hogs+=($!)
done

failed=0
for ((run = 1; run <= runs; ++run)); do
  sims=()
  ports=()
  for ((unit = 1; unit <= units; ++unit)); do
    out=$work/out-$run-$unit
    mkdir -p "$out"
    # shellcheck disable=SC2086  # the fault is two words
    "$sim" --ports-dir "$work/ports" --com "$unit" --out-dir "$out" --c-interval-ms 50 --exit-after-sub \
      --expect-upgrade "$files" ${faults[$(((unit - 1) % ${#faults[@]}))]} > "$work/sim-$unit.log" 2>&1 &
    sims+=($!)
    ports+=(--port "COM$unit")
  done
  for ((unit = 1; unit <= units; ++unit)); do
    for _ in $(seq 100); do grep -q READY "$work/sim-$unit.log" && break; sleep 0.1; done
  done
  start=$SECONDS
  status=0
  nice -n 19 "$work/tql772-upgrader-cli" "${ports[@]}" --device-type III --yes > "$work/cli-$run.log" 2>&1 || status=$?
  # Every unit has had its SUB by the time the program ends; a simulator still waiting missed it.
  sleep 2
  lost=0
  for pid in "${sims[@]}"; do
    state=$(ps -o stat= -p "$pid" || true)
    if [ -n "$state" ] && [ "${state:0:1}" != Z ]; then
      kill "$pid"
      lost=$((lost + 1))
    fi
    wait "$pid" 2> /dev/null || failed=$((failed + 1))
  done
  sims=()
  echo "run $run: exit status $status, $((SECONDS - start)) s, $(grep -c 'Upgraded:' "$work/cli-$run.log" || true) of $units upgraded, failures so far $failed ($lost without SUB)"
done
echo "failures: $failed of $((runs * units)) units"
