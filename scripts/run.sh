#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/release -j"$(nproc)" --target tql772-upgrader

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TXT'
No display found: the upgrader is a desktop program and needs one.
Run this command from a desktop session, over "ssh -X", or inside a virtual display:
  apt-get install xvfb && xvfb-run -a scripts/run.sh
TXT
  exit 1
fi
exec build/release/bin/tql772-upgrader
