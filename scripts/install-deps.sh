#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; skips what is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  googletest libgtest-dev libgmock-dev
  lrzsz socat
  ser2net iproute2
  gnupg gpgv libarchive-dev
  dbus-daemon umockdev libumockdev-dev
  clang libclang-rt-14-dev clang-format
  fonts-dejavu-core
  dpkg-dev file lintian desktop-file-utils appstream debootstrap man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The tests start ser2net themselves, each on a port of its own; the system's service, which the
# package enables, stays off (it would serve the machine's serial ports to the network). Only a
# ser2net installed just now is switched off: one installed before is the administrator's.
if [[ " ${missing[*]} " == *" ser2net "* ]] && command -v systemctl >/dev/null; then
  "${sudo_cmd[@]}" systemctl disable --now ser2net >/dev/null 2>&1 || true
fi
