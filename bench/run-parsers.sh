#!/usr/bin/env bash
# Times the parsers of what lies on the player's disk on inputs built to make
# them slow or hungry (see bench/ParserBench.cpp). Prints milliseconds and the
# growth of peak memory per case; a linear parser keeps both small.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_BENCH=ON \
  -DKESTROVA_BUILD_UI=OFF -DKESTROVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target parser_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$build/bench/parser_bench"
