#!/usr/bin/env bash
# Builds the three Debian packages in build/packages/: tql772-upgrader (the window),
# tql772-upgrader-cli (the command line, no graphics libraries) and tql772-sim (the simulator).
# The version is the CMake project's; the dependencies are computed from the binaries by
# dpkg-shlibdeps. Then checks them: lintian (no errors), desktop-file-validate, appstreamcli.
#
# The release tree (CMakePresets.json) has the install prefix /usr, so that the executables know
# /usr/bin as the folder of an installed program; run from the build tree they still keep their
# files beside themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

tree=build/release
out=build/packages
scripts/build.sh release tql772-upgrader tql772-upgrader-cli tql772-sim tql_package_docs

rm -rf "$out"
mkdir -p "$out"
# CPack stages in a folder of its own; only the packages stay in build/packages.
(cd "$tree" && cpack -G DEB -B "$PWD/../packages/.staging" > ../packages.cpack.log) \
  || { cat build/packages.cpack.log; exit 1; }
mv "$out"/.staging/*.deb "$out"/
rm -rf "$out/.staging"

echo "=== packages ==="
for deb in "$out"/*.deb; do
  printf '%s  %s bytes\n  Depends: %s\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Depends)"
done

echo "=== package checks ==="
desktop-file-validate packaging/tql772-upgrader.desktop
appstreamcli validate --no-net "$tree"/packaging/*.metainfo.xml
# Errors fail the script; warnings are shown.
lintian --fail-on error "$out"/*.deb
