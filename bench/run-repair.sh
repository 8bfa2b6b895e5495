#!/usr/bin/env bash
# The client's repair, measured:
#   1. the quick look at FILES recorded files (default 10000), best of 5;
#      target <= 0.2 s;
#   2. the full check of the same files plus BIG_MIB (default 512) in large
#      files, best of 3, against `sha256sum` over the same files, best of 3,
#      the page cache warm for both; target >= 0.8 x sha256sum's speed;
#   3. one 1 MiB file of a 500 MiB patch deleted and repaired by
#      `patchwarden-cli` from nginx on 127.0.0.1 (ranges): the bytes nginx
#      sent for it; target < 1.1 MiB.
# Usage: bench/run-repair.sh   (FILES, BIG_MIB, ARCHIVE_MIB to change the sizes;
#        TMPDIR places the files, e.g. /dev/shm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BENCH_BUILD_DIR:-$root/build-bench}"
files=${FILES:-10000}
big_mib=${BIG_MIB:-512}
archive_mib=${ARCHIVE_MIB:-500}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_BENCH=ON \
    -DKESTROVA_BUILD_UI=ON -DKESTROVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target repair_bench patchwarden-cli -j 2 >/dev/null

# shellcheck source=local-nginx.sh
. "$root/bench/local-nginx.sh"
bench_workspace "${TMPDIR:-/tmp}/kestrova-repair-bench.XXXXXX"

echo "generating $files small files and $big_mib MiB of large ones in $work ..." >&2
python3 - "$work/check" "$files" "$big_mib" <<'PY'
import os, random, sys
root, count, big = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
for i in range(count):
    folder = os.path.join(root, "Datos", "grupo%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 16384)))
os.makedirs(os.path.join(root, "Paquetes"), exist_ok=True)
for i in range(big // 64):
    with open(os.path.join(root, "Paquetes", "p%02d.pak" % i), "wb") as f:
        for _ in range(64):
            f.write(os.urandom(1 << 20))
PY

sha_best=
for _ in 1 2 3; do
    start=$(date +%s.%N)
    (cd "$work/check" && find . -type f -print0 | xargs -0 sha256sum >/dev/null)
    t=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$sha_best" ] || [ "$(echo "$t < $sha_best" | bc)" = 1 ]; then sha_best=$t; fi
done
read -r _ nfiles _ nbytes _ quick _ full < <("$build/bench/repair_bench" "$work/check")

echo "generating a $archive_mib MiB patch with a 1 MiB file in it ..." >&2
mkdir -p "$work/www/update" "$work/src/Datos" "$work/client/INIT"
python3 - "$work/src" "$archive_mib" <<'PY'
import os, sys
root, mib = sys.argv[1], int(sys.argv[2])
for i in range(mib // 50):
    with open(os.path.join(root, "Datos", "pack%02d.pak" % i), "wb") as f:
        for _ in range(50):
            f.write(os.urandom(1 << 20))
with open(os.path.join(root, "Datos", "uno.dat"), "wb") as f:
    f.write(os.urandom(1 << 20))
PY
(cd "$work/src" && bsdtar --format zip --options zip:compression=store -cf "$work/www/update/Parche1.zip" Datos)
echo "1" >"$work/www/VEREXE.txt"
port=$(free_port)
start_nginx "$work" "server { listen 127.0.0.1:$port; root $work/www; access_log $work/nginx/access.log; }"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
url="http://127.0.0.1:$port/"
"$build/tools/patchwarden-cli" --folder "$work/client" --url "$url" >/dev/null 2>&1
rm "$work/client/Datos/uno.dat"
before=$(wc -l <"$work/nginx/access.log")
"$build/tools/patchwarden-cli" --folder "$work/client" --url "$url" >"$work/repair.log" 2>&1 || {
    cat "$work/repair.log" >&2
    exit 1
}
cmp -s "$work/src/Datos/uno.dat" "$work/client/Datos/uno.dat" || { echo "the file was not restored" >&2; exit 1; }
# The combined log format: the bytes sent are the tenth field.
sent=$(tail -n +"$((before + 1))" "$work/nginx/access.log" | awk '$7 ~ /Parche1.zip/ { s += $10 } END { print s + 0 }')

archive_bytes=$(stat -c %s "$work/www/update/Parche1.zip")
full_rate=$(echo "scale=1; $nbytes / $full / 1048576" | bc)
sha_rate=$(echo "scale=1; $nbytes / $sha_best / 1048576" | bc)
printf '\n%-52s %14s %10s %s\n' "measure" "value" "target" "met"
printf '%-52s %12.3f s %10s %s\n' "quick look, $nfiles recorded files" "$quick" "<= 0.2 s" \
    "$([ "$(echo "$quick <= 0.2" | bc)" = 1 ] && echo yes || echo NO)"
printf '%-52s %10s MiB/s %10s\n' "full check, $((nbytes / 1048576)) MiB in $nfiles files" "$full_rate" ""
printf '%-52s %10s MiB/s %10s\n' "sha256sum over the same files" "$sha_rate" ""
ratio=$(echo "scale=2; $full_rate / $sha_rate" | bc)
printf '%-52s %14s %10s %s\n' "full check / sha256sum" "$ratio x" ">= 0.8 x" \
    "$([ "$(echo "$ratio >= 0.8" | bc)" = 1 ] && echo yes || echo NO)"
printf '%-52s %10.3f MiB %10s %s\n' "repair of 1 MiB out of a $((archive_bytes / 1048576)) MiB patch (sent)" \
    "$(echo "scale=3; $sent / 1048576" | bc)" "< 1.1 MiB" \
    "$([ "$sent" -lt 1153434 ] && echo yes || echo NO)"
