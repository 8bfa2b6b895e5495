#!/usr/bin/env bash
# Time to play: a whole update by patchwarden-cli (the engine, transfer and
# extractor the window uses), from the start of the process to
# "[Jugar habilitado]", against the same work done by hand in the same run.
#
# nginx on 127.0.0.1 serves three patch sets:
#   large   one patch of four large files          (LARGE_MIB in all, default 256)
#   small   one patch of SMALL_FILES files of 1-16 KiB (default 5000)
#   seq5    five patches, each replacing one SEQ_MIB file (default 16) and the
#           same 200 small files
# Unlimited loopback: the engine against `curl -o` + `bsdtar -xf` per patch.
# With nginx's limit_rate (RATE, default 40m = 40 MiB/s per connection): the
# engine against `curl -o` alone, i.e. how much applying adds to the download.
# Targets: unlimited <= 0.60 x curl+bsdtar; limited <= 1.05 x curl; peak RSS
# of the engine < 64 MiB and flat in the patch size.
#
# Usage: bench/run-update.sh            RUNS (3): best time of that many runs,
#        the engine and the others taking turns so that both meet the same load.
#        KESTROVA_UPDATE_CLI=<patchwarden-cli> times another build's engine
#        instead of building this one; KESTROVA_UPDATE_CLI_BEFORE=<patchwarden-cli>
#        times an older build's as well, in turn with the others (a before/after
#        in one run: the "before" columns).
#        SETS="large small seq5", MODES="unlimited limited" pick rows; TMPDIR
#        places the server's files and the client folders (e.g. /dev/shm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"
runs=${RUNS:-3}
large_mib=${LARGE_MIB:-256}
small_files=${SMALL_FILES:-5000}
seq_mib=${SEQ_MIB:-16}
rate=${RATE:-40m}
sets=${SETS:-large small seq5}
modes=${MODES:-unlimited limited}

if [ -n "${KESTROVA_UPDATE_CLI:-}" ]; then
    cli=$KESTROVA_UPDATE_CLI
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_BENCH=ON \
        -DKESTROVA_BUILD_UI=ON -DKESTROVA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target patchwarden-cli -j 2 >/dev/null
    cli="$build/tools/patchwarden-cli"
fi

# shellcheck source=local-nginx.sh
. "$root/bench/local-nginx.sh"
bench_workspace "${TMPDIR:-/tmp}/kestrova-update-bench.XXXXXX"
port=$(free_port)
limited_port=$(free_port)
mkdir -p "$work/www"
# One server without and one with a per-connection rate limit over the same files.
start_nginx "$work" "server { listen 127.0.0.1:$port; root $work/www; }
    server { listen 127.0.0.1:$limited_port; root $work/www; limit_rate $rate; }"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

echo "generating patch sets in $work ..." >&2
# Base64 of random bytes: deflates to about three quarters, as game data may.
python3 - "$work/src" "$large_mib" "$small_files" "$seq_mib" <<'PY'
import base64, os, random, sys
root, large_mib, small_files, seq_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(17)
def text(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            piece = min(left, 1 << 22)
            f.write(base64.b64encode(random.randbytes(piece * 3 // 4 + 3))[:piece])
            left -= piece
def smalls(folder, count):
    for i in range(count):
        text(os.path.join(folder, f"Pack{i // 100:03d}", f"file{i % 100:02d}.dat"), random.randint(1024, 16384))
for i in range(4):
    text(os.path.join(root, "large", "1", "Data", f"big{i}.pak"), large_mib * (1 << 20) // 4)
smalls(os.path.join(root, "small", "1", "Data"), small_files)
for n in range(1, 6):
    text(os.path.join(root, "seq5", str(n), "Data", "big.pak"), seq_mib * (1 << 20))
    smalls(os.path.join(root, "seq5", str(n), "Data"), 200)
PY
declare -A patches
for set in large small seq5; do
    mkdir -p "$work/www/$set/update"
    count=0
    for src in "$work/src/$set"/*; do
        n=$(basename "$src")
        (cd "$src" && bsdtar --format zip -cf "$work/www/$set/update/Parche$n.zip" .)
        count=$((count + 1))
    done
    echo "$count" >"$work/www/$set/VEREXE.txt"
    patches[$set]=$count
done
rm -rf "$work/src"

now() { date +%s%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'; }
rss_kib() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
fresh_client() { rm -rf "$work/client" && mkdir -p "$work/client/INIT/GRAFICOS"; }

# engine URL [CLI] -> "seconds rss-kib"
engine() {
    fresh_client
    local start end
    start=$(now)
    /usr/bin/time -v -o "$work/time.txt" "${2:-$cli}" --folder "$work/client" --url "$1" \
        >"$work/log.txt" 2>"$work/err.txt" || {
        echo "patchwarden-cli failed:" >&2; cat "$work/log.txt" "$work/err.txt" >&2; exit 1; }
    end=$(now)
    grep -q '^\[Jugar habilitado\]' "$work/log.txt" || { echo "no play button" >&2; exit 1; }
    echo "$(seconds "$start" "$end") $(rss_kib "$work/time.txt")"
}

# by_hand URL COUNT EXTRACT(0/1) -> "seconds highest-rss-kib"
by_hand() {
    fresh_client
    local start end n rss=0 r
    start=$(now)
    for n in $(seq "$2"); do
        /usr/bin/time -v -o "$work/time.txt" curl -sf -o "$work/client/INIT/Parche$n.zip" "$1update/Parche$n.zip"
        r=$(rss_kib "$work/time.txt"); [ "$r" -gt "$rss" ] && rss=$r
        if [ "$3" = 1 ]; then
            /usr/bin/time -v -o "$work/time.txt" bsdtar -xf "$work/client/INIT/Parche$n.zip" -C "$work/client"
            r=$(rss_kib "$work/time.txt"); [ "$r" -gt "$rss" ] && rss=$r
        fi
        rm -f "$work/client/INIT/Parche$n.zip"
    done
    end=$(now)
    echo "$(seconds "$start" "$end") $rss"
}

min() { python3 -c "import sys; print(min(float(a) for a in sys.argv[1:]))" "$@"; }
max() { python3 -c "import sys; print(max(int(a) for a in sys.argv[1:]))" "$@"; }

echo "load before: $(uptime)"
before=${KESTROVA_UPDATE_CLI_BEFORE:-}
printf '%-6s %-10s %-12s %9s %9s %9s %8s %7s %7s %9s %9s %9s %s\n' set link baseline base_s before_s ours_s \
    r_before ratio target "RSS_bef" "RSS_ours" "RSS_base" result
echo "(seconds; r_ = that engine's time / the baseline's; RSS in MiB)"
status=0
declare -A rss_of
for set in $sets; do
    bytes=$(du -cb "$work/www/$set/update"/*.zip | tail -1 | cut -f1)
    for mode in $modes; do
        if [ "$mode" = unlimited ]; then
            url="http://127.0.0.1:$port/$set/"; extract=1; baseline="curl+bsdtar"; target=0.60
        else
            url="http://127.0.0.1:$limited_port/$set/"; extract=0; baseline="curl"; target=1.05
        fi
        base_t=(); ours_t=(); base_r=(); ours_r=(); bef_t=(0); bef_r=(0)
        [ -n "$before" ] && bef_t=() && bef_r=()
        for _ in $(seq "$runs"); do
            read -r t r < <(by_hand "$url" "${patches[$set]}" "$extract"); base_t+=("$t"); base_r+=("$r")
            if [ -n "$before" ]; then
                read -r t r < <(engine "$url" "$before"); bef_t+=("$t"); bef_r+=("$r")
            fi
            read -r t r < <(engine "$url"); ours_t+=("$t"); ours_r+=("$r")
        done
        b=$(min "${base_t[@]}"); o=$(min "${ours_t[@]}"); p=$(min "${bef_t[@]}")
        orss=$(max "${ours_r[@]}"); brss=$(max "${base_r[@]}"); prss=$(max "${bef_r[@]}")
        rss_of[$set]=$orss
        line=$(awk -v s="$set" -v m="$mode" -v bl="$baseline" -v b="$b" -v o="$o" -v p="$p" -v t="$target" \
            -v or="$orss" -v br="$brss" -v pr="$prss" 'BEGIN {
            ok = (o / b <= t && or < 64 * 1024) ? "met" : "MISSED"
            printf "%-6s %-10s %-12s %9.3f %9s %9.3f %8s %7.2f %7.2f %9s %9.1f %9.1f %s\n", s, m, bl, b,
                (p > 0 ? sprintf("%.3f", p) : "-"), o, (p > 0 ? sprintf("%.2f", p / b) : "-"), o / b, t,
                (pr > 0 ? sprintf("%.1f", pr / 1024) : "-"), or / 1024, br / 1024, ok }')
        echo "$line"
        case "$line" in *MISSED) status=1 ;; esac
    done
    echo "       ($set: ${patches[$set]} patch(es), $((bytes / 1048576)) MiB of archives)"
done
if [ -n "${rss_of[large]:-}" ] && [ -n "${rss_of[seq5]:-}" ]; then
    # The large set's patch is several times a seq5 patch; a flat engine holds the same.
    echo "peak RSS large vs seq5: ${rss_of[large]} KiB vs ${rss_of[seq5]} KiB"
    if [ "${rss_of[large]}" -gt $((${rss_of[seq5]} + 4096)) ]; then
        echo "peak RSS grows with the patch size"; status=1
    fi
fi
echo "load after: $(uptime)"
echo "best of $runs runs (highest RSS); ratio = our time / baseline time; limit_rate $rate;" \
    "nginx $(nginx -v 2>&1 | sed 's/.*\///'), $(curl --version | head -1 | cut -d' ' -f1-2), $(bsdtar --version | cut -d' ' -f1-2)"
[ $status = 0 ] && echo "all targets met" || echo "TARGET MISSED"
exit $status
