#!/usr/bin/env bash
# Binary differences on a big game pack: a synthetic pack file of 4 KiB
# records (default 300 MiB; `bench/run-delta.sh 2048` for 2 GiB) and its next
# version with 3 % of the records rewritten. `kestrova-patch crear` publishes
# both archives (its time and peak memory), `kestrova-patch comprobar` checks
# that both give the same client, and `delta_bench apply` applies the
# difference alone as a stream (its time and peak memory; target: under 64 MiB).
# Usage: bench/run-delta.sh [MiB of the pack, default 300] [per-mille rewritten, default 30]
# Everything is generated in a temporary folder and removed at the end
# (KESTROVA_BENCH_WORK=<folder> to put it elsewhere: about 4 times the pack).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"
mebibytes="${1:-300}"
per_mille="${2:-30}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_BENCH=ON \
  -DKESTROVA_BUILD_UI=OFF -DKESTROVA_BUILD_TESTS=OFF >/dev/null
if ! cmake --build "$build" --target delta_bench kestrova-patch -j 2 >/dev/null; then
  echo "run-delta: delta_bench or kestrova-patch cannot be built (no HDiffPatch in ../shared/third-party?)" >&2
  exit 1
fi
bench="$build/bench/delta_bench"
tool="$build/tools/kestrova-patch"

if [ -n "${KESTROVA_BENCH_WORK:-}" ]; then
  work=$KESTROVA_BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d -t kestrova-delta-bench.XXXXXX)
fi
trap 'rm -rf "$work"' EXIT
rm -rf "$work"/*

echo "generating a $mebibytes MiB pack and its next version ($per_mille per mille of records rewritten) in $work ..." >&2
mkdir -p "$work/old/Data" "$work/new/Data" "$work/server"
"$bench" pack "$work/old/Data/juego.pak" "$mebibytes"
"$bench" rewrite "$work/old/Data/juego.pak" "$work/new/Data/juego.pak" "$per_mille"
echo "Versión 1" >"$work/old/LEEME.txt"
echo "Versión 2" >"$work/new/LEEME.txt"

# Seconds and peak resident memory (MiB) of one command, from GNU time.
measure() {
  local log=$1
  shift
  /usr/bin/time -v "$@" >"$log.out" 2>"$log"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
    /Maximum resident set size/ { kb = $2 } END { printf "%.2f %.1f\n", s, kb / 1024 }' "$log"
}

echo "load: $(uptime)"
read -r create_s create_mb < <(measure "$work/crear.log" "$tool" crear "$work/old" "$work/new" "$work/server")
read -r check_s check_mb < <(measure "$work/comprobar.log" "$tool" comprobar "$work/server" "$work/old" --trabajo "$work/check")
check_result=$(tail -1 "$work/comprobar.log.out")

full=$(stat -c %s "$work/server/update/Parche1.zip")
companion=$(stat -c %s "$work/server/update/Parche1.dif.zip")
# The difference alone, applied the way the launcher will.
mkdir -p "$work/dif"
bsdtar -xf "$work/server/update/Parche1.dif.zip" -C "$work/dif"
difference=$(find "$work/dif/dif" -type f | head -1)
read -r apply_s apply_mb < <(measure "$work/apply.log" "$bench" apply "$work/old/Data/juego.pak" "$difference" "$work/applied.pak")
cmp -s "$work/applied.pak" "$work/new/Data/juego.pak" && applied=identical || applied=DIFFERENT

status=0
awk -v mib="$mebibytes" -v full="$full" -v comp="$companion" -v cs="$create_s" -v cm="$create_mb" \
  -v ks="$check_s" -v km="$check_mb" -v as="$apply_s" -v am="$apply_mb" -v applied="$applied" 'BEGIN {
  printf "%-34s %s MiB (%s per mille of its records rewritten)\n", "pack file", mib, "'"$per_mille"'"
  printf "%-34s %.1f MiB\n", "full archive (Parche1.zip)", full / 1048576
  printf "%-34s %.2f MiB\n", "companion (Parche1.dif.zip)", comp / 1048576
  printf "%-34s %.2f %%\n", "companion / full", 100 * comp / full
  printf "%-34s %.2f s, peak %.1f MiB\n", "kestrova-patch crear", cs, cm
  printf "%-34s %.2f s, peak %.1f MiB\n", "kestrova-patch comprobar", ks, km
  printf "%-34s %.2f s, peak %.1f MiB (target < 64 MiB: %s), result %s\n", "applying the difference", as, am,
    (am < 64 ? "met" : "MISSED"), applied }'
echo "comprobar: $check_result"
echo "load after: $(uptime)"
awk -v am="$apply_mb" 'BEGIN { exit !(am < 64) }' || status=1
[ "$applied" = identical ] || status=1
exit $status
