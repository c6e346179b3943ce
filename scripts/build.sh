#!/usr/bin/env bash
# Configures the tree of one of CMakePresets.json's presets (release, asan, tsan; each in
# build/<preset>) and builds all of it, or the targets named, on every core. CMake's own output
# goes to build/<preset>.cmake.log and is shown only when the configuration fails.
# Usage: scripts/build.sh <preset> [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
mkdir -p build
cmake --preset "$preset" > "build/$preset.cmake.log" 2>&1 || { cat "build/$preset.cmake.log" >&2; exit 1; }
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build --preset "$preset" -j"$(nproc)" "${targets[@]}"
