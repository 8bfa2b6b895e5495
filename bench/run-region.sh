#!/usr/bin/env bash
# Builds and runs the window-outline benchmark, then prints both ways of
# building the region of a 1920 x 1080 ragged skin and their ratio (CPU time,
# median of five repetitions, so that a busy machine disturbs it less).
#
# It runs twice: as is, and with glibc told to keep freed memory. Between
# iterations glibc hands the ~70 KB blocks of the one-step build back to the
# system and faults them in again, a cost of repeating the build in a loop
# that the second run leaves out.
#
# KESTROVA_REGION_BENCH_BASELINE=<another build's region_bench> runs that one
# too, in turn with this build's, so that two versions meet the same load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"

# The UI is named outright: run-extract.sh shares the build folder and turns it off.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTROVA_BUILD_BENCH=ON -DKESTROVA_BUILD_UI=ON -DKESTROVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target region_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

report() {
  awk -F, '
    /_median"/ { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); cpu[name] = $4; unit = $5; label[name] = $8 }
    END {
      printf "  runs in the skin                           : %s\n", label["BM_ScanOnly"]
      printf "  scan of the picture alone                  : %8.3f %s\n", cpu["BM_ScanOnly"], unit
      printf "  whole outline, as the program builds it    : %8.3f %s\n", cpu["BM_RegionAsTheProgramBuildsIt"], unit
      printf "  whole outline, one QRegion union per run   : %8.3f %s\n", cpu["BM_RegionOneUnionPerRun"], unit
      printf "  region step alone, in one step (setRects)  : %8.3f %s\n", cpu["BM_RegionStepInOneStep"], unit
      printf "  region step alone, one union per run       : %8.3f %s\n", cpu["BM_RegionStepOneUnionPerRun"], unit
      printf "  ratio whole outline (union per run / ours) : %8.2f\n", cpu["BM_RegionOneUnionPerRun"] / cpu["BM_RegionAsTheProgramBuildsIt"]
      printf "  ratio region step (union per run / ours)   : %8.2f\n", cpu["BM_RegionStepOneUnionPerRun"] / cpu["BM_RegionStepInOneStep"]
    }'
}

bench="$build/bench/region_bench"
run() {
  "$@" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null
}

both() {
  echo "CPU time, median of 5:"
  echo "as is:"
  run env | report
  echo "glibc keeping freed memory (MALLOC_TRIM_THRESHOLD_, MALLOC_TOP_PAD_):"
  run env MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_TOP_PAD_=16777216 | report
}

echo "load: $(uptime)"
if [ -n "${KESTROVA_REGION_BENCH_BASELINE:-}" ]; then
  echo "== baseline: $KESTROVA_REGION_BENCH_BASELINE"
  bench=$KESTROVA_REGION_BENCH_BASELINE both
  echo "== this build: $build/bench/region_bench"
fi
both
