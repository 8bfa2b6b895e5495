#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

# Tests never touch the player's own settings store or home folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" --timeout 300

# The same core and the Windows backends, built for Windows and run under wine.
bash "$root/scripts/test-windows.sh"

# A short run of every fuzzing harness (longer runs: bash scripts/fuzz.sh 600).
bash "$root/scripts/fuzz.sh" "${KESTROVA_FUZZ_SECONDS:-30}"
