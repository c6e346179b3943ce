#!/usr/bin/env bash
# Upload efficiency of a unit behind ser2net, at 0, 10 and 50 ms round trip, against the XModem-1K
# bound 1024 / (1030 + RTT x bytes per second): a 1029-byte block and its ACK on the line, then a
# round trip before the next block may start.
#
# usage: bench/serial-server-latency.sh [bit/s] [DWL,FIRMWARE,PLUGIN sizes in KiB]
#        (default 19200 bit/s and 16,48,32 KiB)
#
# The simulated unit (paced to the line speed) sits on a pseudo-terminal behind ser2net, which
# runs in a network namespace of this script's own; the command-line upgrader runs in a second
# one, joined to the first by a veth pair that netem delays by half the round trip each way. No
# address exists outside the two namespaces; both are removed at the end, whatever happens. Needs
# root, iproute2 (ip, tc), ser2net, and the release build (scripts/bench.sh builds it).
# A kernel without netem (sch_netem) gets the delay from bench/delay-relay.py (python3) in the
# server's namespace instead, and the table says so.
# Prints one table row per form and delay: the efficiency of the whole uploads (their handshakes
# and ends included) and of the blocks (the median time from one ACK to the next, which is what
# the bound describes); the goal is a per-block efficiency of at least 97 % of the bound.
set -euo pipefail

rate=${1:-19200}
IFS=, read -r dwlKib firmwareKib pluginKib <<<"${2:-16,48,32}"
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$root/build/release/bin/tql772-upgrader-cli
sim=$root/build/release/tools/tql772-sim/tql772-sim

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for its network namespaces" >&2; exit 2; }
for tool in ip tc ser2net; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$cli" ] && [ -x "$sim" ] || { echo "$0: build the release tree first" >&2; exit 2; }

tag=tqlb$$
client=$tag-c
server=$tag-s
serverAddress=10.77.0.2
work=$(mktemp -d)
started=()

cleanup() {
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$client"
ip netns add "$server"
ip link add "$tag-a" netns "$client" type veth peer name "$tag-b" netns "$server"
ip -n "$client" addr add 10.77.0.1/24 dev "$tag-a"
ip -n "$server" addr add "$serverAddress/24" dev "$tag-b"
for ns in "$client" "$server"; do ip -n "$ns" link set lo up; done
ip -n "$client" link set "$tag-a" up
ip -n "$server" link set "$tag-b" up

mkdir -p "$work/ports"
cp "$cli" "$work/"
head -c $((dwlKib * 1024)) /dev/urandom >"$work/dwl.dwl"
head -c $((firmwareKib * 1024 + 17)) /dev/urandom >"$work/R7.46.0_Q24.dwl"
head -c $((pluginKib * 1024 + 3)) /dev/urandom >"$work/ads_WIPSoft_256KB.wpb.dwl"

# Waits until something listens on the port in the server's namespace.
listening() {
  for _ in $(seq 200); do
    ip netns exec "$server" ss -ltn | grep -q ":$1 " && return
    sleep 0.05
  done
}

# The median time from one block's ACK to the next one's, in ms, over the record's line
# transcript: the steady state of an upload, which the bound describes (the handshake before an
# upload and the end after it are left out).
block_median_ms() {
  awk '
    function ms(t,  p) { split(t, p, ":"); return ((p[1] * 60 + p[2]) * 60 + p[3]) * 1000 }
    / Upload / { last = -1; blocks = 0; next }
    / > STX blk / { blocks++; next }
    / < <ACK>$/ { now = ms($2); if (last >= 0 && blocks == 1) print now - last; last = now; blocks = 0 }
  ' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'
}

# Starts ser2net in front of the pseudo-terminal `$2` and upgrades through it in the form `$1`;
# sets serverPid.
serve_and_upgrade() {
  cat >"$work/ser2net.yaml" <<YAML
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,$serverAddress,4001
  connector: serialdev,$2,115200n81,local
connection: &raw
  accepter: tcp,$serverAddress,4002
  connector: serialdev,$2,115200n81,local
YAML
  ip netns exec "$server" ser2net -n -d -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
  started+=($!)
  serverPid=$!
  listening 4002
  local form=$1 port=rfc2217://$serverAddress:$((4001 + relayOffset))
  [ "$form" = tcp ] && port=tcp://$serverAddress:$((4002 + relayOffset))
  ip netns exec "$client" "$work/tql772-upgrader-cli" --port "$port" --device-type III --yes \
    --test-timings 3000,20,60 >"$work/cli.log" 2>&1 || { cat "$work/cli.log" >&2; }
}

# One whole upgrade through the server; prints "bytes ms blockErrors blockMedianMs" of its three
# uploads.
upgrade() {
  local form=$1
  rm -rf "$work/out" "$work/logs"
  mkdir -p "$work/out"
  "$sim" --ports-dir "$work/ports" --com 5 --out-dir "$work/out" --baud "$rate" --exit-after-sub >"$work/sim.log" &
  started+=($!)
  local simPid=$!
  for _ in $(seq 100); do grep -q READY "$work/sim.log" && break; sleep 0.05; done
  local pty serverPid=
  pty=$(readlink -f "$work/ports/COM5")
  if [ "$form" = direct ]; then
    # The baseline: the same unit on its pseudo-terminal, no server and no network between.
    "$work/tql772-upgrader-cli" --port COM5 --device-type III --yes --test-timings 3000,20,60 >"$work/cli.log" 2>&1 ||
      cat "$work/cli.log" >&2
    rm -f "$work/ports/COM5"
  else
    rm "$work/ports/COM5"
    serve_and_upgrade "$form" "$pty"
  fi
  for pid in "$serverPid" "$simPid"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # "Upload ended: 49 blocks, 0 block errors, 49152 of 49152 bytes, 26510 ms, ..."
  sed -n 's/.*Upload ended: [0-9]* blocks, \([0-9]*\) block errors, \([0-9]*\) of [0-9]* bytes, \([0-9]*\) ms.*/\2 \3 \1/p' \
    "$work"/logs/*.log | awk '{ bytes += $1; ms += $2; errors += $3 } END { printf "%d %d %d ", bytes, ms, errors }'
  block_median_ms "$work"/logs/*.log
}

echo "Upload efficiency behind ser2net at $rate bit/s, files of $dwlKib, $firmwareKib and $pluginKib KiB"
echo
echo "| Form | RTT (ms) | Delay by | Data bytes | Upload time (ms) | Block errors | Whole uploads | Block to block (median) | Per block | Bound | Per block of the bound | Goal (97 %) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
# Delays the link by half the round trip each way: netem on both ends of the veth pair, or the
# relay in front of ser2net's two ports. Sets relayOffset, which the upgrader adds to the ports.
relayOffset=0
netem=yes
ip netns exec "$client" tc qdisc replace dev "$tag-a" root netem delay 0ms 2>/dev/null || netem=no
[ "$netem" = yes ] || echo "(no netem in this kernel: the delay comes from bench/delay-relay.py, in user space)"
delay_link() {
  local oneWay=$(($1 / 2))
  if [ "$netem" = yes ]; then
    ip netns exec "$client" tc qdisc replace dev "$tag-a" root netem delay "${oneWay}ms"
    ip netns exec "$server" tc qdisc replace dev "$tag-b" root netem delay "${oneWay}ms"
    return
  fi
  relayOffset=1000
  for port in 4001 4002; do
    ip netns exec "$server" python3 "$root/bench/delay-relay.py" "$serverAddress" $((port + relayOffset)) \
      "$serverAddress" "$port" "$oneWay" &
    started+=($!)
    relays+=($!)
  done
  listening $((4002 + relayOffset))
}
relays=()
stop_relays() {
  for pid in "${relays[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  relays=()
}

forms_at() { if [ "$1" = 0 ]; then echo direct rfc2217 tcp; else echo rfc2217 tcp; fi; }

for rtt in 0 10 50; do
  delay_link "$rtt"
  for form in $(forms_at "$rtt"); do
    read -r bytes ms errors blockMs <<<"$(upgrade "$form")"
    awk -v blockMs="$blockMs" -v form="$form" -v rtt="$rtt" -v by="$([ "$netem" = yes ] && echo netem || echo relay)" -v bytes="$bytes" -v ms="$ms" -v errors="$errors" \
        -v rate="$rate" 'BEGIN {
      perSecond = rate / 10
      efficiency = ms > 0 ? bytes / (ms / 1000 * perSecond) : 0
      bound = 1024 / (1030 + rtt / 1000 * perSecond)
      if (form == "direct") by = "-"
      perBlock = blockMs > 0 ? 1024 / (blockMs / 1000 * perSecond) : 0
      share = perBlock / bound
      printf "| %s | %d | %s | %d | %d | %d | %.1f %% | %.1f ms | %.1f %% | %.1f %% | %.1f %% | %s |\n", form, rtt, by,
             bytes, ms, errors, 100 * efficiency, blockMs, 100 * perBlock, 100 * bound, 100 * share,
             (share >= 0.97 ? "met" : "MISSED")
    }'
  done
  stop_relays
done
