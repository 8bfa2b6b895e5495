#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Exits non-zero on any failure.
#   bash scripts/test.sh           the full run, as CI does it
#   bash scripts/test.sh --quick   native build and its tests only (daily work)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BUILD_DIR:-$root/build}"
asan_build="${KESTROVA_ASAN_BUILD_DIR:-$root/build-asan}"
jobs=$(nproc 2>/dev/null || echo 2)

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

step() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

bash "$root/scripts/install-deps.sh"

# Tests never touch the player's own settings store or home folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

if [ $quick -eq 0 ]; then
  step "format (clang-format-14, .clang-format)"
  bash "$root/scripts/check-format.sh"
fi

# Warnings are errors in every build this script makes. Debug information is
# kept to function names and lines (-g1), enough for a backtrace: the full
# information costs about a quarter of the build time.
step "native build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j "$jobs"

# The Windows step's third-party libraries configure one check at a time, on
# one core, for minutes: they are built from here on, beside the native tests
# and the sanitizer build, which leave a core to spare much of the time.
libraries_pid=
if [ $quick -eq 0 ]; then
  bash "$root/scripts/test-windows.sh" --libraries-only >"$scratch/windows-libraries.log" 2>&1 &
  libraries_pid=$!
fi
trap '[ -n "$libraries_pid" ] && kill "$libraries_pid" 2>/dev/null; rm -rf "$scratch"' EXIT

# Every test that waits has its own, shorter deadline; this one only stops a
# test that broke that rule. -noreset: Xvfb otherwise resets itself each time
# its last client leaves, and a window test that connects in that moment is
# refused ("could not connect to display") and aborts.
step "native tests"
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$jobs" --timeout 120)

[ $quick -eq 1 ] && exit 0

# The Qt-free half once more under AddressSanitizer and UBSan: any finding
# ends the test that made it, and so the run. Its reports need function
# names and lines only (-g1).
step "Qt-free tests under AddressSanitizer and UBSan"
cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_BUILD_UI=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" \
  -DKESTROVA_BUILD_TESTS=ON -DKESTROVA_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$asan_build" -j "$jobs"
(cd "$asan_build" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" --timeout 120)

# The same core and the Windows backends, built for Windows and run under wine.
step "Windows build under wine"
libraries_built=0
wait "$libraries_pid" || libraries_built=$?
libraries_pid=
cat "$scratch/windows-libraries.log"
[ $libraries_built -eq 0 ] || { echo "test.sh: the Windows step's libraries did not build" >&2; exit 1; }
bash "$root/scripts/test-windows.sh"

# A short run of every fuzzing harness, 15 s each: a smoke test of the seeds and
# what is near them (longer runs: bash scripts/fuzz.sh 600).
step "fuzzing"
bash "$root/scripts/fuzz.sh" "${KESTROVA_FUZZ_SECONDS:-15}"
