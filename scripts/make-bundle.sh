#!/usr/bin/env bash
# Builds a signed TQL-772 firmware bundle for the vendor: the three firmware files, a MANIFEST
# (format and fields: src/session/FirmwareManifest.h) and its detached signature, made with gpg,
# in one gzip-compressed tar archive.
#
#   scripts/make-bundle.sh FILES... --notes NOTES --release R7.46.0 --hw Q24 [--hw Q25 ...]
#                          [--from R73 ...] --key KEYID [--date YYYY-MM-DD] [--output BUNDLE]
#
# FILES are dwl.dwl, ads_WIPSoft_256KB.wpb.dwl and one R7.46.0_Q<hw>.dwl for each --hw; their roles
# follow from their names. --from names a release the bundle may be installed over (repeat it;
# none: any). The bundle is BUNDLE, by default tql772-<release>-<hw...>.tql772fw in the current
# folder. gpg asks for the key's passphrase as it always does.
set -euo pipefail

usage() {
  sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

files=() hws=() froms=() notes="" release="" key="" date="$(date -u +%F)" output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --notes) notes="${2:?}"; shift 2 ;;
    --release) release="${2:?}"; shift 2 ;;
    --hw) hws+=("${2:?}"); shift 2 ;;
    --from) froms+=("${2:?}"); shift 2 ;;
    --key) key="${2:?}"; shift 2 ;;
    --date) date="${2:?}"; shift 2 ;;
    --output) output="${2:?}"; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "make-bundle: unknown option $1" >&2; usage ;;
    *) files+=("$1"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] && [ -n "$notes" ] && [ -n "$release" ] && [ ${#hws[@]} -gt 0 ] && [ -n "$key" ] || usage
[ -f "$notes" ] || { echo "make-bundle: no notes file $notes" >&2; exit 1; }
[ -n "$output" ] || output="tql772-$release-$(IFS=-; echo "${hws[*]}").tql772fw"

role_of() {
  case "$1" in
    dwl.dwl) echo downloader ;;
    ads_WIPSoft_256KB.wpb.dwl) echo plugin ;;
    "${release}"_Q*.dwl) echo firmware ;;
    *) echo "make-bundle: $1 is no firmware file of a TQL-772 bundle" >&2; exit 1 ;;
  esac
}

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
{
  echo "TQL-772 firmware manifest 1"
  echo "release: $release"
  echo "hardware: ${hws[*]}"
  echo "upgrades-from: ${froms[*]}"
  echo "date: $date"
  for f in "${files[@]}"; do
    name="$(basename "$f")"
    role="$(role_of "$name")"
    cp -- "$f" "$stage/$name"
    echo "file: $role $name $(stat -c %s -- "$f") $(sha256sum -- "$f" | cut -d' ' -f1)"
  done
  echo "notes:"
  cat -- "$notes"
} > "$stage/MANIFEST"
gpg --batch --yes --local-user "$key" --detach-sign --output "$stage/MANIFEST.sig" "$stage/MANIFEST"
names=(MANIFEST MANIFEST.sig)
for f in "${files[@]}"; do names+=("$(basename "$f")"); done
tar --create --gzip --format=ustar --owner=0 --group=0 --numeric-owner --file "$output" -C "$stage" -- "${names[@]}"
echo "$output"
