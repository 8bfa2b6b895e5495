#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # Qt 6 (widgets, network, web engine) and what its CMake files expect
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev libvulkan-dev libxkbcommon-dev
  # Qt's own texts (menus, dialog buttons) in Spanish
  qt6-translations-l10n
  # archives, signatures
  libarchive-dev libarchive-tools libsodium-dev libssl-dev zlib1g-dev libdeflate-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  clang libclang-rt-14-dev clang-format-14 nginx-light curl python3 openssl time
  # signing a test executable with Authenticode, as operators do
  osslsigncode
  # screen tests, screenshots, artwork
  xvfb xauth imagemagick fonts-dejavu-core
  # Windows cross build and its test run
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xdotool x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
