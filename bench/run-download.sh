#!/usr/bin/env bash
# Download benchmark of patchwarden's update engine: a 100 MiB and a 1 GiB
# patch served by nginx on 127.0.0.1, fetched by patchwarden-cli (the same
# check, transfer and extractor the window uses) and by `curl -o` in the same
# run. Prints a table; exits non-zero when a target is missed:
#   throughput of the engine >= 0.9 x curl's, peak RSS < 64 MiB,
#   peak RSS for 1 GiB no higher than for 100 MiB (1 MiB of slack for noise).
# Usage: bench/run-download.sh [build-dir]   (RUNS=3 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
runs=${RUNS:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target patchwarden-cli >/dev/null
cli="$build/tools/patchwarden-cli"

# shellcheck source=local-nginx.sh
. "$root/bench/local-nginx.sh"
bench_workspace /tmp/kestrova-bench.XXXXXX
port=$(free_port)
mkdir -p "$work/www/cliente/update"
start_nginx "$work" "server { listen 127.0.0.1:$port; root $work/www; }"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

url="http://127.0.0.1:$port/cliente/"
echo 1 >"$work/www/cliente/VEREXE.txt"

# One stored (uncompressed) zip entry of random bytes: the archive is as large
# as the payload and nothing on the way can shrink it.
make_patch() { # size in MiB
    rm -rf "$work/payload" && mkdir -p "$work/payload"
    head -c "$(($1 * 1024 * 1024))" /dev/urandom >"$work/payload/datos.bin"
    rm -f "$work/www/cliente/update/Parche1.zip"
    bsdtar --format zip --options zip:compression=store -cf "$work/www/cliente/update/Parche1.zip" -C "$work/payload" datos.bin
    rm -rf "$work/payload"
}

# Best of $runs for each, curl and the engine taking turns so that both meet
# the same load on the machine. Seconds from the request to the last byte.
measure() { # prints: curl-seconds engine-seconds engine-peak-rss-kib
    local best_curl= best_engine= rss=0
    for _ in $(seq "$runs"); do
        t=$(curl -s -o "$work/curl.out" -w '%{time_total}' "${url}update/Parche1.zip")
        rm -f "$work/curl.out"
        best_curl=$(python3 -c "print(min(float('$t'), float('${best_curl:-inf}')))")

        client="$work/client"
        rm -rf "$client" && mkdir -p "$client/INIT/GRAFICOS"
        /usr/bin/time -v -o "$work/time.txt" "$cli" --folder "$client" --url "$url" --timestamps ${CLI_ARGS:-} \
            >"$work/log.txt" 2>"$work/err.txt" || {
            echo "patchwarden-cli failed:" >&2; cat "$work/log.txt" "$work/err.txt" >&2; exit 1; }
        grep -q "^ 1 " "$client/INIT/Update.ini" || { echo "version not recorded" >&2; exit 1; }
        # From the log line just before the request to the end of the body.
        t=$(python3 - "$work/log.txt" <<'PY'
import re, sys
stamps = {}
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"\[([0-9.]+)\] (.*)", line)
    if m:
        stamps.setdefault(m.group(2).strip(), float(m.group(1)))
start = [v for k, v in stamps.items() if k.startswith("Iniciando")][0]
print(stamps["Descarga finalizada"] - start)
PY
)
        r=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
        best_engine=$(python3 -c "print(min(float('$t'), float('${best_engine:-inf}')))")
        [ "$r" -gt "$rss" ] && rss=$r
        rm -rf "$client"
    done
    echo "$best_curl $best_engine $rss"
}

status=0
printf '%-8s %12s %12s %7s %14s\n' "patch" "curl MB/s" "engine MB/s" "ratio" "peak RSS MiB"
declare -A rss_of
for mib in 100 1024; do
    make_patch "$mib"
    bytes=$(stat -c %s "$work/www/cliente/update/Parche1.zip")
    read -r c e rss < <(measure)
    rss_of[$mib]=$rss
    line=$(python3 -c "
b=$bytes; c=$c; e=$e; r=$rss
print('%-8s %12.0f %12.0f %7.2f %14.1f' % ('$mib MiB', b/c/1e6, b/e/1e6, c/e, r/1024))
ok = c/e >= 0.9 and r < 64*1024
print('ok' if ok else 'miss')")
    echo "$line" | head -1
    [ "$(echo "$line" | tail -1)" = ok ] || status=1
done
if [ "${rss_of[1024]}" -gt $((${rss_of[100]} + 1024)) ]; then
    echo "peak RSS grows with the patch size: ${rss_of[100]} KiB -> ${rss_of[1024]} KiB"
    status=1
fi
echo "runs per figure: $runs (best time, highest RSS); nginx $(nginx -v 2>&1 | sed 's/.*\///'), $(curl --version | head -1 | cut -d' ' -f1-2)"
[ $status = 0 ] && echo "all targets met" || echo "TARGET MISSED"
exit $status
