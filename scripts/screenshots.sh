#!/usr/bin/env bash
# Takes pictures of the window program at work, for a person to look at: a virtual display of
# 1366 x 768 with a window manager, simulated TQL-772s at 19200 bit/s, and the program driven by
# keys as a technician would. A developer tool, not a test. It writes into OUTDIR:
#
#   alone.png         one session uploading on its own: the progress window as designed
#   side-by-side.png  three sessions tiled, each uploading with its progress window inside it
#   verdicts.png      three sessions tiled at their ends: upgraded, failed after the flash was
#                     cleared, declined
#
# It takes about six minutes (the uploads run at the real line's speed). It installs what it needs
# when missing (Xvfb, openbox, xdotool, ImageMagick) and builds the program and the simulator.
# Usage: scripts/screenshots.sh [OUTDIR]     (default /work/scratch/shots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-/work/scratch/shots}")

packages=(xvfb openbox xdotool imagemagick x11-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/build.sh release tql772-upgrader tql772-sim

# The program runs as a copy in a folder of its own, which holds its settings, the sample files,
# the port links and the records, so that nothing of the build tree's own run changes.
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp build/release/bin/tql772-upgrader "$work/"
build/release/tools/tql772-sim/tql772-sim --sample-files "$work" > /dev/null
mkdir -p "$work/ports" "$out"

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 5))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  echo "gave up waiting for: $*" >&2
  return 1
}

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 xdpyinfo
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# A simulated unit on COM$1, with the simulator's further options after it.
start_unit() {
  local com=$1
  shift
  mkdir -p "$work/out$com"
  build/release/tools/tql772-sim/tql772-sim --ports-dir "$work/ports" --com "$com" --out-dir "$work/out$com" \
    --baud 19200 "$@" >"$work/sim$com.log" 2>&1 &
  pids+=($!)
  wait_for 10 grep -q '^READY' "$work/sim$com.log"
}
start_unit 1
start_unit 2 --cancel-after-blocks 40 --fault-upload 2  # the firmware image is cut off: the flash is cleared
start_unit 3
start_unit 4

# The connection dialog offers the port the settings file names; OK is its default button.
settings() {
  printf 'TYPE=COM\nCOMPORT=%s\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2\nDEVICETYPE=1\n' "$1" \
    >"$work/tql772-upgrader.ini"
}
# The first visible window whose title matches $1. A window that goes while xdotool looks at the
# windows makes it fail: that counts as not found, and the next look decides.
visible() { { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -1; }
shown() { [ -n "$(visible "$1")" ]; }
gone() { [ -z "$(visible "$1")" ] && [ -z "$(visible "$1")" ]; }
# Presses keys in the visible window whose title matches $1, once it is there.
press_in() {
  local pattern=$1 id
  shift
  wait_for 60 shown "$pattern"
  id=$(visible "$pattern")
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}
main_window='^TQL-772 MODEM FIRMWARE UPGRADER$'
dialog='^Select COM-Port & Device Type$'
# Connects COM$1 through the dialog (the first one opens by itself at start-up).
connect() {
  settings "$1"
  [ "${2:-}" = first ] || press_in "$main_window" alt+t c
  press_in "$dialog" Return
  wait_for 10 gone "$dialog"
}
shoot() {
  sleep 1
  import -window root "$out/$1"
  echo "$out/$1"
}
# The unit on COM$1 had an upload and is back in its own mode.
returned() { grep -q '^UPLOAD' "$work/sim$1.log" && grep -q '^MODE TQL-772' "$work/sim$1.log"; }
# The title of a box of COM$2 beside others: the box's own title, a dash, the unit.
of_unit() { echo "^$1 .* COM$2\$"; }

settings 1
(cd "$work" && exec ./tql772-upgrader) >"$work/program.log" 2>&1 &
pids+=($!)
wait_for 30 shown "$main_window"
main=$(visible "$main_window")
# The whole screen, the window manager's frame included: the client goes inside the frame's edges.
frame_extents() { xprop -id "$main" _NET_FRAME_EXTENTS | grep -q ' = '; }
left=0 right=0 top=0 bottom=0
if wait_for 5 frame_extents; then
  read -r left right top bottom < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
fi
xdotool windowsize --sync "$main" $((1366 - left - right)) $((768 - top - bottom))
xdotool windowmove --sync "$main" "$left" "$top"

# One unit alone: the progress window with its designed caption, centred on the main window.
connect 1 first
press_in '^Confirm$' alt+y
wait_for 60 shown '^Transfer progress$'
sleep 5
shoot alone.png

# Two more beside it, tiled in the order they were opened, all three uploading.
connect 2
press_in "$(of_unit Confirm 2)" alt+y
connect 3
press_in "$(of_unit Confirm 3)" alt+y
press_in "$main_window" alt+w v
sleep 12
shoot side-by-side.png

# COM1 and COM3 run to the end, COM2 fails on its way; COM3 makes room for a unit whose upgrade is
# declined.
for com in 1 3; do
  wait_for 480 shown "$(of_unit 'TQL-772 MODEM FIRMWARE UPGRADER' $com)"
  press_in "$(of_unit 'TQL-772 MODEM FIRMWARE UPGRADER' $com)" Return
done
for com in 1 2 3; do wait_for 60 returned $com; done
# COM3 is the third tile: a click makes it the active session, which Disconnect closes.
xdotool mousemove --sync 1140 400 click 1
press_in "$main_window" alt+t d
connect 4
press_in "$(of_unit Confirm 4)" alt+n
wait_for 20 grep -q '^MODE TQL-772' "$work/sim4.log"
press_in "$main_window" alt+w v
shoot verdicts.png
