#!/usr/bin/env bash
# The demo: a local update server on 127.0.0.1 and patchwarden updating a demo
# client from version 0 to version 3. Version 3 is published as an operator
# does with kestrova-patch (where the build has it): its full archive and its
# companion of binary differences, which the launcher takes instead.
#
#   bash scripts/demo.sh
#
# With a display the launcher's window opens and stays until you play or close
# it. Without one it runs under xvfb-run, a screenshot is saved once the update
# is done, and the launcher is ended. Either way the script then tells what the
# update did and stops its server. Everything lives under build/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_BUILD_DIR:-$root/build}"
demo="$build/demo"
client="$demo/cliente"
server="$demo/servidor"
jobs=$(nproc 2>/dev/null || echo 2)

say() { printf '\n== %s\n' "$*"; }

say "Paquetes"
bash "$root/scripts/install-deps.sh"

say "Compilando patchwarden"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target patchwarden -j "$jobs"
patch_tool=""
if cmake --build "$build" --target kestrova-patch -j "$jobs" >/dev/null 2>&1; then
  patch_tool="$build/tools/kestrova-patch"
fi

say "Preparando el cliente y el servidor de demostración en $demo"
rm -rf "$demo"
mkdir -p "$client/INIT/GRAFICOS" "$server/update" "$demo/config"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/"

# The client: the launcher beside the game, its settings, its skin, version 0.
# patchwarden works on the folder of its own executable, so it is copied there.
cp "$build/updater/patchwarden" "$client/"
cp "$root"/updater/skin/GRAFICOS/* "$client/INIT/GRAFICOS/"
printf '[KORVEN]\r\nUpdate_url=%s\r\nNoticia_izquierda=%snoticias.html\r\nNoticia_derecha=%seventos.html\r\nNombre_Main=Juego.sh\r\n\r\n[BOTONES]\r\nUrl_Web=%s\r\nUrl_Facebook=%snoticias.html\r\nUrl_Foro=%seventos.html\r\n' \
  "$base" "$base" "$base" "$base" "$base" "$base" >"$client/INIT/Config.ini"
printf ' 0 \r\n' >"$client/INIT/Update.ini"
cat >"$client/Juego.sh" <<'GAME'
#!/bin/sh
# The demo "game": says which data it found and leaves a note in juego.log.
cd "$(dirname "$0")"
version=$(cat Datos/version.txt 2>/dev/null || echo "sin datos")
echo "Kestrova (demo): el juego ha arrancado con los datos de la versión $version"
date "+%F %T el juego arrancó (datos: $version)" >>juego.log
GAME
chmod +x "$client/Juego.sh"

# The server: the version, three patches and two news pages. The operator's
# copies of the game at versions 2 and 3 (in $demo/operador) make patch 3.
printf '2\r\n' >"$server/VEREXE.txt"
cp "$root/scripts/demo/noticias.html" "$root/scripts/demo/eventos.html" "$server/"
python3 - "$server/update" "$demo/operador" <<'PATCHES'
import os, random, sys, zipfile
out, operator = sys.argv[1], sys.argv[2]
random.seed(3)
textures = random.randbytes(3 * 1024 * 1024)  # incompressible, so that the bar has something to show
retouched = bytearray(textures)
for at in range(20000, len(retouched) - 64, 400000):  # version 3 retouches a few of them
    retouched[at:at + 64] = random.randbytes(64)
patches = {
    1: {"LEEME.txt": "Kestrova, cliente de demostración.\r\nParche 1: mapas del norte.\r\n",
        "Datos/version.txt": "1",
        "Datos/mapas/norte.map": "mapa del norte\n" * 2000},
    2: {"Datos/version.txt": "2",
        "Datos/mapas/vardholm.map": "minas de vardholm\n" * 4000,
        "Datos/texturas/vardholm.pak": textures},
    3: {"LEEME.txt": "Kestrova, cliente de demostración.\r\nParche 3: las Minas de Vardholm.\r\n",
        "Datos/version.txt": "3",
        "Datos/texturas/vardholm.pak": bytes(retouched),
        "Datos/Local/textos_es.txt": "Bienvenido a las Minas de Vardholm.\n"},
}
def write(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
version2 = {**patches[1], **patches[2]}
write(os.path.join(operator, "v2"), version2)
write(os.path.join(operator, "v3"), {**version2, **patches[3]})
for number, files in patches.items():
    with zipfile.ZipFile(os.path.join(out, f"Parche{number}.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
PATCHES
if [ -n "$patch_tool" ]; then
  rm "$server/update/Parche3.zip"
  "$patch_tool" crear "$demo/operador/v2" "$demo/operador/v3" "$server"
else
  echo "kestrova-patch no está en esta compilación: la versión 3 se publica sin diferencias"
  printf '3\r\n' >"$server/VEREXE.txt"
fi

say "Servidor en $base"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$server" >"$demo/servidor.log" 2>&1 &
server_pid=$!
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do
  curl -fsS "${base}VEREXE.txt" >/dev/null 2>&1 && break
  sleep 0.1
done

# The launcher keeps its game settings (window mode, options) inside the demo.
export XDG_CONFIG_HOME="$demo/config"
# The news panes are Chromium; as root it refuses to run without this.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

updated() { [ "$(tr -d ' \r\n' <"$client/INIT/Update.ini" 2>/dev/null)" = 3 ]; }

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  say "Abriendo patchwarden (cierre la ventana o pulse JUGAR para terminar)"
  (cd "$client" && ./patchwarden) || true
else
  say "Sin pantalla: patchwarden corre bajo xvfb-run"
  shot="$demo/patchwarden.png"
  export client shot
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    cd "$client" || exit 1
    ./patchwarden >"$client/../patchwarden.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 240); do
      [ "$(tr -d " \r\n" <INIT/Update.ini)" = 3 ] && break
      kill -0 $pid 2>/dev/null || { echo "patchwarden terminó antes de tiempo" >&2; break; }
      sleep 0.25
    done
    sleep 4   # the news pages and the last repaint
    import -window root "$shot" || true
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
  '
  echo "captura de pantalla: $shot"
fi

say "Resultado"
printf 'INIT/Update.ini: '
od -An -c "$client/INIT/Update.ini" | tr -s ' '
if updated; then
  echo "versión registrada: 3 (el cliente está al día)"
else
  echo "la versión registrada no es 3: la actualización no terminó" >&2
fi
echo "archivos aplicados por los parches:"
(cd "$client" && find LEEME.txt Datos -type f 2>/dev/null | sort | while read -r f; do
  printf '  %-32s %8s bytes\n' "$f" "$(stat -c %s "$f")"; done)
leftovers=$(cd "$client" && ls INIT/Parche*.zip 2>/dev/null || true)
grep -h "aplicada con sus diferencias" "$client/INIT/patchwarden.log" 2>/dev/null | sed 's/^/  /' || true
[ -z "$leftovers" ] && echo "no quedan archivos Parche*.zip en INIT" || echo "quedan: $leftovers"
echo "peticiones servidas:"
sed -n 's/.*"GET \([^ ]*\) HTTP[^"]*" \([0-9]*\).*/  \2 \1/p' "$demo/servidor.log"
updated
