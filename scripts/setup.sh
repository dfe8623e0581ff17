#!/usr/bin/env bash
# Installs the Debian packages the build needs. Does nothing when they are all there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl libssl-dev libprotobuf-dev protobuf-compiler libarchive-dev zlib1g-dev
  libjsoncpp-dev libstb-dev libagg-dev libfreetype-dev fonts-dejavu-core
  libarchive-tools libisal-dev isal strace
  clang libclang-rt-14-dev
  chromium
  libfuse3-dev fuse3
)

# Wanted when Debian has them, not needed: the packing benchmark also times mender-artifact beside
# ov1pack (it runs without it). apt-cache is asked only while one is not installed.
optional=(mender-artifact)

# A package counts as there when dpkg's own state for it is "installed", whatever is wanted of
# it (a package on hold is installed too); half-installed, unpacked or removed ones are missing.
state="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" "${optional[@]}" 2>/dev/null || true)"
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p installed" <<< "$state"; then
    missing+=("$p")
  fi
done
for p in "${optional[@]}"; do
  if ! grep -qxF "$p installed" <<< "$state" &&
    apt-cache policy "$p" 2>/dev/null | grep 'Candidate: [^(]' >/dev/null; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: ${#missing[@]} of the ${#packages[@]} packages the build needs are not installed: ${missing[*]}"
echo "setup: installing them with apt-get"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
