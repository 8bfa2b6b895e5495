#!/usr/bin/env bash
# Extraction throughput of the launcher's extractor against `bsdtar -xf` on the
# same archives in the same run: (a) 20,000 small files in nested folders,
# (b) four 250 MiB files; each into an empty folder and over existing files.
# Usage: bench/run-extract.sh [runs per cell, default 3]
# The archives are generated in a temporary folder and removed at the end.
# Targets (ratio = bsdtar time / ours): large >= 1.6, small >= 1.2, both into
# an empty folder and over existing files.
# KESTROVA_EXTRACT_BENCH_BASELINE=<another build's extract_bench> times that
# one as well, in turn with the others ("before" column), for a before/after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"
runs="${1:-3}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_BENCH=ON \
  -DKESTROVA_BUILD_UI=OFF -DKESTROVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target extract_bench -j 2 >/dev/null
ours="$build/bench/extract_bench"
before="${KESTROVA_EXTRACT_BENCH_BASELINE:-}"

# KESTROVA_BENCH_WORK=<folder> keeps the generated archives there for the next run.
if [ -n "${KESTROVA_BENCH_WORK:-}" ]; then
  work=$KESTROVA_BENCH_WORK
  mkdir -p "$work"
  trap 'rm -rf "$work"/target-*' EXIT
else
  work=$(mktemp -d -t kestrova-extract-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

if [ ! -f "$work/sizes" ]; then
rm -rf "$work/src-small" "$work/src-large"
echo "generating archives in $work ..." >&2
# (a) 20 x 10 folders of 100 files, 1 to 16 KiB of partly compressible text each.
mkdir -p "$work/src-small"
python3 - "$work/src-small" <<'PY'
import os, random, sys, base64
random.seed(7)
root = sys.argv[1]
for a in range(20):
    for b in range(10):
        folder = os.path.join(root, f"Data{a:02d}", f"Pack{b:02d}")
        os.makedirs(folder)
        for c in range(100):
            size = random.randint(1024, 16384)
            raw = random.randbytes(size * 3 // 4 + 1)
            with open(os.path.join(folder, f"file{c:03d}.dat"), "wb") as f:
                f.write(base64.b64encode(raw)[:size])
PY
(cd "$work/src-small" && bsdtar --format zip -cf "$work/small.zip" .)
# (b) four 250 MiB files of base64 text (deflates to about three quarters).
mkdir -p "$work/src-large/Data"
for i in 1 2 3 4; do
  head -c $((250 * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 0 > "$work/src-large/Data/big$i.pak"
done
(cd "$work/src-large" && bsdtar --format zip -cf "$work/large.zip" .)
small_bytes=$(du -sb --apparent-size "$work/src-small" | cut -f1)
large_bytes=$(du -sb --apparent-size "$work/src-large" | cut -f1)
rm -rf "$work/src-small" "$work/src-large"
echo "$small_bytes $large_bytes" > "$work/sizes"
fi
read -r small_bytes large_bytes < "$work/sizes"

now() { date +%s%N; }

# time_one TOOL ARCHIVE TARGET -> seconds on stdout
time_one() {
  local tool=$1 archive=$2 target=$3 start end
  sync
  start=$(now)
  case $tool in
    bsdtar) bsdtar -xf "$archive" -C "$target" ;;
    before) "$before" "$archive" "$target" ;;
    *) "$ours" "$archive" "$target" ;;
  esac
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

tools="bsdtar ours"
[ -n "$before" ] && tools="bsdtar before ours"
echo "load: $(uptime)"
printf '%-8s %-9s %9s %9s %9s %11s %9s %8s %8s %6s %s\n' archive into bsdtar_s before_s ours_s bsdtar_MB/s ours_MB/s \
  r_before r_ours target result
status=0
for name in small large; do
  archive="$work/$name.zip"
  bytes=$([ $name = small ] && echo "$small_bytes" || echo "$large_bytes")
  goal=$([ $name = small ] && echo 1.2 || echo 1.6)
  for mode in empty existing; do
    declare -A times=([bsdtar]="" [before]="" [ours]="")
    for ((i = 0; i < runs; i++)); do
      for tool in $tools; do
        target="$work/target-$tool"
        rm -rf "$target"; mkdir -p "$target"
        if [ $mode = existing ]; then bsdtar -xf "$archive" -C "$target"; fi
        t=$(time_one $tool "$archive" "$target")
        times[$tool]+="$t "
      done
    done
    b=$(echo ${times[bsdtar]} | tr ' ' '\n' | median)
    o=$(echo ${times[ours]} | tr ' ' '\n' | median)
    p=$([ -n "$before" ] && echo ${times[before]} | tr ' ' '\n' | median || echo 0)
    line=$(awk -v n="$name" -v m="$mode" -v b="$b" -v o="$o" -v p="$p" -v g="$goal" -v bytes="$bytes" 'BEGIN {
      mb = bytes / 1048576
      printf "%-8s %-9s %9.3f %9s %9.3f %11.1f %9.1f %8s %8.2f %6.1f %s\n", n, m, b, (p > 0 ? sprintf("%.3f", p) : "-"),
        o, mb / b, mb / o, (p > 0 ? sprintf("%.2f", b / p) : "-"), b / o, g, (b / o >= g ? "met" : "MISSED") }')
    echo "$line"
    case "$line" in *MISSED) status=1 ;; esac
  done
done
echo "load after: $(uptime)"
echo "(median of $runs runs; MB = MiB of extracted data: small $((small_bytes / 1048576)) MiB, large $((large_bytes / 1048576)) MiB; r_ = bsdtar time / that tool's time)"
exit $status
