#!/usr/bin/env bash
# Installs what the 32-bit ARM (armhf) build needs: the cross compiler, qemu-arm and the armhf
# development packages from Debian (multiarch), and unpacks the two armhf packages that cannot be
# installed beside their amd64 twins (ISA-L replaces the host's, AGG's development files clash)
# into FOLDER/debs. Does nothing that is already done.
#   scripts/setup-arm32.sh FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:?usage: scripts/setup-arm32.sh BUILD_FOLDER}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-arm-linux-gnueabihf qemu-user protobuf-compiler cmake ninja-build pkg-config libarchive-tools openssl
  libarchive-dev:armhf libprotobuf-dev:armhf libssl-dev:armhf zlib1g-dev:armhf
  libfreetype-dev:armhf libjsoncpp-dev:armhf libstb-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf
)
unpacked=(libisal2 libisal-dev libagg-dev)

updated=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup-arm32: adding the armhf architecture"
  $SUDO dpkg --add-architecture armhf
  $SUDO apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-arm32: installing ${missing[*]}"
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The unpacked packages: FOLDER/debs/usr/...
debs="$PWD/$folder/debs"
if [ ! -f "$debs/.unpacked" ]; then
  rm -rf "$debs"
  mkdir -p "$debs/download"
  # apt's download user cannot write into a root's build folder: root fetches them itself.
  sandbox=""
  if [ "$(id -u)" -eq 0 ]; then sandbox="-o APT::Sandbox::User=root"; fi
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  for p in "${unpacked[@]}"; do
    (cd "$debs/download" && apt-get download -qq $sandbox "$p:armhf")
  done
  for deb in "$debs"/download/*.deb; do
    dpkg-deb -x "$deb" "$debs"
  done
  # ISA-L's own pkg-config file, moved to where it was unpacked.
  sed -i "s|^prefix=.*|prefix=$debs/usr|" "$debs/usr/lib/arm-linux-gnueabihf/pkgconfig/libisal.pc"
  touch "$debs/.unpacked"
fi
