#!/usr/bin/env bash
# Cross-builds the Qt-free parts and the Windows backends with mingw-w64 and
# runs their tests under wine, in a fresh wine prefix that is removed after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_WIN_BUILD_DIR:-$root/build-win}"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_UI=OFF -DKESTROVA_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j "$jobs"

WINEPREFIX=$(mktemp -d -t kestrova-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
# A 64-bit prefix only: wine's complaint about the missing 32-bit half is harmless.
wineboot -i >/dev/null 2>&1 || true

cd "$build"
ctest --output-on-failure -j 1 --timeout 120
