#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for the given number
# of seconds (default 30) from its seed corpus. New inputs found on the way go
# to a scratch folder, not into the repository. Exits non-zero on a finding.
# Every input must be handled within 2 s and 256 MB: the parsers are meant to
# be linear, so an input of at most 64 KiB that takes more is a finding
# (an amplification), not a slow run.
#   bash scripts/fuzz.sh [seconds] [harness-name...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-30}"
shift || true
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROVA_BUILD_UI=OFF -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" -j "$jobs"

corpora="$root/tests/fuzz/corpus"
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for dir in "$corpora"/*/; do harnesses+=("$(basename "$dir")"); done
fi

scratch=$(mktemp -d -t kestrova-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# AddressSanitizer keeps freed memory in quarantine (up to 256 MB by default),
# which alone would cross the memory limit below; a small quarantine keeps the
# limit about what the code under test allocates.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# One harness; its verdict goes to <name>.failed, its output to <name>.log.
run_harness() {
  local name=$1 exe="$build/tests/fuzz/fuzz_$1"
  mkdir -p "$scratch/$name"
  cp -r "$corpora/$name/." "$scratch/$name/"
  if ! (cd "$scratch" && "$exe" -max_total_time="$seconds" -print_final_stats=1 \
          -rss_limit_mb=256 -malloc_limit_mb=256 -timeout=2 -max_len=65536 \
          -artifact_prefix="$scratch/$name-" "$scratch/$name" > "$scratch/$name.log" 2>&1); then
    touch "$scratch/$name.failed"
  fi
}

# As many harnesses at once as there are cores; the reports follow in order.
for name in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== fuzz_$name for ${seconds}s"
  run_harness "$name" &
done
wait

failed=0
for name in "${harnesses[@]}"; do
  if [ -e "$scratch/$name.failed" ]; then
    failed=1
    echo "!! fuzz_$name found a problem:"
    tail -40 "$scratch/$name.log"
    mkdir -p "$root/fuzz-findings"
    cp "$scratch/$name"-* "$root/fuzz-findings/" 2>/dev/null || true
  else
    printf 'fuzz_%s: ' "$name"
    grep -E '^Done [0-9]+ runs|stat::peak_rss_mb' "$scratch/$name.log" | tr '\n' ' '
    echo
  fi
done
exit $failed
