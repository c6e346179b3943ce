#!/usr/bin/env bash
# The Debian packages on a clean Debian 12: a minimal root (debootstrap, as a chroot) gets them
# with `apt-get install /path/to/...deb`, so their dependencies come from the registry. There,
# as an ordinary user (not in dialout), the simulator and tql772-upgrader-cli run a complete
# upgrade with the sample files and SHA256SUMS the simulator makes in that user's per-user folder;
# it leaves nothing in the ports folder when it ends; then the window
# package installs and its main window starts and closes. Checks:
#   - the command line and the simulator brought in no Qt Gui, Qt Widgets or X11 library;
#   - the per-user folder is created on first use and --help names it;
#   - the upgrade's exit status 0, its record in the per-user folder, the three files delivered
#     byte for byte;
#   - the window program reaches its event loop and ends with status 0 on a termination request.
#
# The new root is kept as a tarball in $TQL_ROOT_CACHE (default /var/cache/tql772-upgrader), with
# the downloaded dependencies, so a later run needs the network only for the package lists.
# Needs root (debootstrap, chroot, mounts).
#
# Usage: scripts/clean-machine-test.sh [folder of the three packages]
# Without a folder, scripts/package.sh first builds them, as the calling user, in a fresh clone of
# the committed tree (build/fresh-clone, replaced on each run): what was never committed cannot
# slip into them, and a clone that cannot build its own packages fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  clone=$PWD/build/fresh-clone
  echo "clean machine: packages from a fresh clone of $(git rev-parse --short HEAD) in $clone"
  rm -rf "$clone"
  git clone --quiet --no-checkout "$PWD" "$clone"
  git -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"
  "$clone/scripts/package.sh"
  set -- "$clone/build/packages"
fi
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
packages=$(realpath "$1")

started=$SECONDS
mirror=http://deb.debian.org/debian
cache=${TQL_ROOT_CACHE:-/var/cache/tql772-upgrader}
tarball=$cache/debian12-minbase.tar.gz
user=tech

mkdir -p "$cache/archives/partial"
# One run at a time on a machine: runs share the tarball and the downloaded dependencies.
exec 9> "$cache/lock"
flock 9
work=$(mktemp -d /var/tmp/tql772-clean.XXXXXX)
root=$work/root
mounts=(proc dev dev/pts var/cache/apt/archives)

# Unmounts in reverse order; the root is removed only when nothing is mounted in it any more,
# and never across a file system boundary.
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    mountpoint -q "$root/${mounts[i]}" 2>/dev/null && umount "$root/${mounts[i]}"
  done
  if grep -q " $root/" /proc/mounts; then
    echo "clean machine: mounts left in $root; not removed" >&2
    return
  fi
  rm -rf --one-file-system "$work"
  echo "clean machine: the step took $((SECONDS - started)) s"
}
trap cleanup EXIT

if [ -f "$tarball" ]; then
  echo "clean machine: the root from $tarball"
  mkdir "$root"
  tar -xzf "$tarball" -C "$root"
else
  echo "clean machine: a new Debian 12 root (debootstrap, minbase) from $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" > "$work/debootstrap.log" 2>&1 \
    || { tail -30 "$work/debootstrap.log"; exit 1; }
  cat > "$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  chroot "$root" useradd --create-home --shell /bin/bash "$user"
  chroot "$root" apt-get clean
  tar -czf "$tarball.new" -C "$root" . && mv "$tarball.new" "$tarball"
  echo "clean machine: root kept in $tarball ($(du -h "$tarball" | cut -f1))"
fi

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
as_user() {
  chroot --userspec="$user:$user" "$root" env -i PATH=/usr/bin:/bin HOME="/home/$user" USER="$user" "$@"
}
installed() { in_root dpkg-query -W -f='${Package}\n' | sort; }
# The path of a package as the root sees it.
deb() { (cd "$root" && ls tmp/packages/"$1"_*_*.deb | sed 's|^|/|'); }

mkdir -p "$root/tmp/packages"
cp "$packages"/*.deb "$root/tmp/packages/"

in_root apt-get update -qq
installed > "$work/before"
in_root apt-get install -y -qq "$(deb tql772-upgrader-cli)" "$(deb tql772-sim)" \
  > "$work/apt-cli.log" || { cat "$work/apt-cli.log"; exit 1; }
graphics=$(installed | comm -13 "$work/before" - | grep -Ei '^(libqt6gui|libqt6widgets|libx11)' || true)
if [ -n "$graphics" ]; then
  echo "clean machine: the command line and the simulator brought in graphics libraries:" $graphics >&2
  exit 1
fi
echo "clean machine: tql772-upgrader-cli and tql772-sim installed, no Qt Gui, Qt Widgets or X11 library"
in_root id -nG "$user" | grep -qw dialout && { echo "clean machine: $user is in dialout" >&2; exit 1; }

# The upgrade, as the user: the folder appears at the first run, the simulator package puts the
# sample files there, and the simulator's port link lies in its ports/.
as_user bash -s <<'USER'
set -euo pipefail
folder=$HOME/.local/share/tql772-upgrader
help=$(tql772-upgrader-cli --help)
grep -qxF "  $folder" <<< "$help" || { echo "--help does not name $folder:" >&2; echo "$help" >&2; exit 1; }
[ ! -e "$folder" ] || { echo "$folder is there before the first run" >&2; exit 1; }
status=0
# A port that names nothing is refused as bad usage, after the folder was made.
tql772-upgrader-cli --port COM999 --device-type III --yes 2> /dev/null || status=$?
[ "$status" -eq 2 ] && [ -d "$folder" ] || { echo "the first run did not create $folder ($status)" >&2; exit 1; }
tql772-sim --version | grep -qx "tql772-sim [0-9.]*" || { echo "tql772-sim --version fails" >&2; exit 1; }
tql772-sim --sample-files "$folder" > /dev/null

tql772-sim --ports-dir "$folder/ports" --com 1 --out-dir "$HOME/sim-out" --suffix 24 --release R73 \
  --exit-after-sub > "$HOME/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q '^READY' "$HOME/sim.log" && break; sleep 0.1; done
status=0
tql772-upgrader-cli --port COM1 --device-type III --yes > "$HOME/cli.log" 2>&1 || status=$?
wait "$sim" || true
if [ "$status" -ne 0 ]; then
  echo "tql772-upgrader-cli ended with status $status:" >&2; cat "$HOME/cli.log" "$HOME/sim.log" >&2; exit 1
fi
left=$(ls -A "$folder/ports")
[ -z "$left" ] || { echo "the simulator left in $folder/ports: $left" >&2; exit 1; }
record=$(ls "$folder"/logs/*-COM1.log)
grep -q ' Outcome: upgraded$' "$record" || { echo "no outcome in $record" >&2; exit 1; }
grep -qF "record $record" "$HOME/cli.log"
# Each upload is the file itself, then XModem's 0x1A padding of its last block.
n=0
for file in dwl.dwl R7.46.0_Q24.dwl ads_WIPSoft_256KB.wpb.dwl; do
  n=$((n + 1))
  upload=$HOME/sim-out/upload-$n.bin
  size=$(stat -c %s "$folder/$file")
  padding=$(( $(stat -c %s "$upload") - size ))
  if ! cmp -s -n "$size" "$folder/$file" "$upload" || [ "$padding" -lt 0 ] || [ "$padding" -ge 1024 ] ||
     [ -n "$(tail -c +$((size + 1)) "$upload" | tr -d '\032')" ]; then
    echo "$file was not delivered unchanged (upload $n)" >&2; cat "$HOME/sim.log" >&2; exit 1
  fi
done
echo "clean machine: upgrade as $USER: exit status 0, record $record, three files delivered unchanged"
USER

in_root apt-get install -y -qq "$(deb tql772-upgrader)" > "$work/apt-window.log" \
  || { cat "$work/apt-window.log"; exit 1; }
# The window program creates its per-user folder (here under $XDG_DATA_HOME) after it has taken
# over termination requests and before its main window shows; ending with status 0 on such a
# request shows that it got as far as its event loop.
as_user bash -s <<'USER'
set -euo pipefail
export XDG_DATA_HOME=$HOME/window-data
# The time limit only keeps a hanging program from holding up the test command.
QT_QPA_PLATFORM=offscreen timeout -s KILL 120 tql772-upgrader > "$HOME/window.log" 2>&1 &
window=$!
for _ in $(seq 200); do [ -d "$XDG_DATA_HOME/tql772-upgrader" ] && break; sleep 0.1; done
kill -TERM "$window"
status=0
wait "$window" || status=$?
if [ "$status" -ne 0 ] || grep -qiE 'error|could not|cannot' "$HOME/window.log"; then
  echo "the window program ended with status $status:" >&2; cat "$HOME/window.log" >&2; exit 1
fi
echo "clean machine: the window program started as $USER and closed with status 0"
USER

echo "clean machine: passed"
