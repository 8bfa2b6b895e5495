#!/usr/bin/env bash
# Binary differences on a big game pack: a synthetic pack file of 4 KiB
# records (default 300 MiB; `bench/run-delta.sh 2048` for 2 GiB) and its next
# version with 3 % of the records rewritten. `kestrova-patch crear` publishes
# both archives (its time and peak memory), `kestrova-patch comprobar` checks
# that both give the same client, and `delta_bench apply` applies the
# difference alone as a stream (its time and peak memory; target: under 64 MiB).
# Then the time to play: patchwarden-cli brings a client from version 1 (as the
# launcher left it, with its file record) to 2 through nginx on 127.0.0.1 with
# `limit_rate` (RATE, default 40m per connection), once from a server without
# the companion and once from one with it (target: with <= 0.1 x without).
# Usage: bench/run-delta.sh [MiB of the pack, default 300] [per-mille rewritten, default 30]
# Everything is generated in a temporary folder and removed at the end
# (KESTROVA_BENCH_WORK=<folder> to put it elsewhere: about 7 times the pack).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"
mebibytes="${1:-300}"
per_mille="${2:-30}"
rate=${RATE:-40m}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_BENCH=ON \
  -DKESTROVA_BUILD_UI=ON -DKESTROVA_BUILD_TESTS=OFF >/dev/null
if ! cmake --build "$build" --target delta_bench kestrova-patch patchwarden-cli -j 2 >/dev/null; then
  echo "run-delta: delta_bench, kestrova-patch or patchwarden-cli cannot be built (no HDiffPatch in ../shared/third-party?)" >&2
  exit 1
fi
bench="$build/bench/delta_bench"
tool="$build/tools/kestrova-patch"
cli="$build/tools/patchwarden-cli"

# shellcheck source=local-nginx.sh
. "$root/bench/local-nginx.sh"
if [ -n "${KESTROVA_BENCH_WORK:-}" ]; then
  work=$KESTROVA_BENCH_WORK
  mkdir -p "$work"
  rm -rf "${work:?}"/*
  nginx_pid=
  trap bench_cleanup EXIT
else
  bench_workspace "${TMPDIR:-/tmp}/kestrova-delta-bench.XXXXXX"
fi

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

# Version 1 reaches the players as an ordinary archive.
mkdir -p "$work/server/update"
(cd "$work/old" && bsdtar --format zip -cf "$work/server/update/Parche1.zip" .)
echo 1 >"$work/server/VEREXE.txt"

echo "load: $(uptime)"
read -r create_s create_mb < <(measure "$work/crear.log" "$tool" crear "$work/old" "$work/new" "$work/server")
read -r check_s check_mb < <(measure "$work/comprobar.log" "$tool" comprobar "$work/server" "$work/old" --trabajo "$work/check")
check_result=$(tail -1 "$work/comprobar.log.out")

full=$(stat -c %s "$work/server/update/Parche2.zip")
companion=$(stat -c %s "$work/server/update/Parche2.dif.zip")
# The difference alone, applied as the launcher applies it.
mkdir -p "$work/dif"
bsdtar -xf "$work/server/update/Parche2.dif.zip" -C "$work/dif"
difference=$(find "$work/dif/dif" -type f | head -1)
read -r apply_s apply_mb < <(measure "$work/apply.log" "$bench" apply "$work/old/Data/juego.pak" "$difference" "$work/applied.pak")
cmp -s "$work/applied.pak" "$work/new/Data/juego.pak" && applied=identical || applied=DIFFERENT
rm -rf "$work/dif" "$work/applied.pak" "$work/check"

# Time to play. Three server folders over the same files (hard links): version
# 1 alone, version 2 without its companion, version 2 with it.
for set in base full delta; do mkdir -p "$work/www/$set/update"; done
ln "$work/server/update/Parche1.zip" "$work/www/base/update/"
echo 1 >"$work/www/base/VEREXE.txt"
for set in full delta; do
  ln "$work/server/update/Parche1.zip" "$work/server/update/Parche2.zip" "$work/www/$set/update/"
  echo 2 >"$work/www/$set/VEREXE.txt"
done
ln "$work/server/update/Parche2.dif.zip" "$work/www/delta/update/"
port=$(free_port)
limited_port=$(free_port)
start_nginx "$work" "server { listen 127.0.0.1:$port; root $work/www; }
    server { listen 127.0.0.1:$limited_port; root $work/www; limit_rate $rate; }"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
# The player's client at version 1, as the launcher left it (its file record
# included); each run starts from a copy with the same times.
mkdir -p "$work/client1/INIT/GRAFICOS"
"$cli" --folder "$work/client1" --url "http://127.0.0.1:$port/base/" >"$work/base.log" 2>&1 ||
  { echo "patchwarden-cli could not bring the client to version 1:" >&2; cat "$work/base.log" >&2; exit 1; }
now() { date +%s%N; }
# play SET -> seconds until patchwarden-cli enabled play, the client checked against version 2
play() {
  rm -rf "$work/client"
  cp -a "$work/client1" "$work/client"
  sync
  local start end
  start=$(now)
  "$cli" --folder "$work/client" --url "http://127.0.0.1:$limited_port/$1/" >"$work/$1.log" 2>&1 ||
    { echo "patchwarden-cli failed ($1):" >&2; cat "$work/$1.log" >&2; exit 1; }
  end=$(now)
  grep -q '^\[Jugar habilitado\]' "$work/$1.log" || { echo "no play button ($1)" >&2; exit 1; }
  cmp -s "$work/client/Data/juego.pak" "$work/new/Data/juego.pak" || { echo "the pack is not version 2's ($1)" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) / 1e9 }'
}
play_full=$(play full)
play_delta=$(play delta)
# The one download of the second run was the companion (the cli prints each one's size in bytes).
grep -q "\] ${companion}bytes" "$work/delta.log" ||
  { echo "the companion was not used:" >&2; cat "$work/delta.log" >&2; exit 1; }

status=0
awk -v mib="$mebibytes" -v full="$full" -v comp="$companion" -v cs="$create_s" -v cm="$create_mb" \
  -v ks="$check_s" -v km="$check_mb" -v as="$apply_s" -v am="$apply_mb" -v applied="$applied" \
  -v pf="$play_full" -v pd="$play_delta" 'BEGIN {
  printf "%-34s %s MiB (%s per mille of its records rewritten)\n", "pack file", mib, "'"$per_mille"'"
  printf "%-34s %.1f MiB\n", "full archive (Parche2.zip)", full / 1048576
  printf "%-34s %.2f MiB\n", "companion (Parche2.dif.zip)", comp / 1048576
  printf "%-34s %.2f %%\n", "companion / full", 100 * comp / full
  printf "%-34s %.2f s, peak %.1f MiB\n", "kestrova-patch crear", cs, cm
  printf "%-34s %.2f s, peak %.1f MiB\n", "kestrova-patch comprobar", ks, km
  printf "%-34s %.2f s, peak %.1f MiB (target < 64 MiB: %s), result %s\n", "applying the difference", as, am,
    (am < 64 ? "met" : "MISSED"), applied
  printf "%-34s %.2f s\n", "time to play, full archive", pf
  printf "%-34s %.2f s\n", "time to play, with the companion", pd
  printf "%-34s %.3f (target <= 0.1: %s)\n", "with / without", pd / pf, (pd / pf <= 0.1 ? "met" : "MISSED") }'
echo "comprobar: $check_result"
echo "load after: $(uptime)"
awk -v am="$apply_mb" 'BEGIN { exit !(am < 64) }' || status=1
awk -v pf="$play_full" -v pd="$play_delta" 'BEGIN { exit !(pd / pf <= 0.1) }' || status=1
[ "$applied" = identical ] || status=1
exit $status
