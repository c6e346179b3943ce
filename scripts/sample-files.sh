#!/usr/bin/env bash
# Puts the sample files in the folder given (where missing) and writes their SHA256SUMS: random
# bytes behind a label, of the sizes of the real downloader, firmware image and plug-in. They are
# for the simulator only; a real module must never get them.
set -euo pipefail
dir=$1
mkdir -p "$dir"
make_sample() {  # name, size in KB
  [ -f "$dir/$1" ] && return
  { printf 'SAMPLE FILE FOR THE TQL-772 SIMULATOR - NOT FIRMWARE - %s\n' "$1"
    head -c $(( $2 * 1024 - 60 )) /dev/urandom; } > "$dir/$1"
}
make_sample dwl.dwl 20
make_sample R7.46.0_Q24.dwl 300
make_sample ads_WIPSoft_256KB.wpb.dwl 256
# The upgrader checks every file against this list before it touches the module.
(cd "$dir" && sha256sum dwl.dwl R7.46.0_Q24.dwl ads_WIPSoft_256KB.wpb.dwl > SHA256SUMS)
