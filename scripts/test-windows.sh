#!/usr/bin/env bash
# Cross-builds everything for Windows with mingw-w64 and runs it under wine,
# in a fresh wine prefix that is removed after: the Qt-free parts and the
# Windows backends, and, with Qt for mingw from the third-party folder,
# patchwarden.exe, skinrunner.exe, the tools and the Qt tests; then packs the
# release archive (build-win/release/kestrova-launcher-<version>-windows-x64.zip)
# and runs both programs end to end from it, unpacked, in a second fresh
# prefix on an Xvfb display.
#
# libarchive, libsodium, HDiffPatch and Qt come from ../shared/third-party (or
# KESTROVA_THIRD_PARTY_DIR), checked against its SHA256SUMS: the libraries are
# built once and Qt unpacked once into the Windows build folder, and reused
# from there. Without them the parts that need them are left out, with a
# notice.
#
#   bash scripts/test-windows.sh                   everything
#   bash scripts/test-windows.sh --libraries-only  the third-party libraries only
#                                                  (test.sh builds them early, beside other steps)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_WIN_BUILD_DIR:-$root/build-win}"
libraries_only=0
case "${1:-}" in
  --libraries-only) libraries_only=1 ;;
  "") ;;
  *) echo "usage: bash scripts/test-windows.sh [--libraries-only]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
third_party="${KESTROVA_THIRD_PARTY_DIR:-$root/../shared/third-party}"
libarchive_version=3.8.9
libarchive_tarball="$third_party/libarchive-$libarchive_version.tar.gz"
libarchive_prefix="$build/libarchive-$libarchive_version"

# Unpacks a third-party archive into an emptied <folder>, once it matches its
# line in SHA256SUMS (an archive without one is refused).
unpack_checked() {
  local archive=$1 folder=$2
  shift 2
  (cd "$third_party" && grep -F "  $(basename "$archive")" SHA256SUMS | sha256sum --quiet -c -)
  rm -rf "$folder"
  mkdir -p "$folder"
  tar -xf "$archive" -C "$folder" "$@"
}

# Builds a third-party library once per build folder: unpacks <archive>
# (checked) into <prefix>/src, runs <build step> (a function of this script
# that installs into <prefix>), keeps its licence file <licence> and marks
# <prefix> as built. A later run finds the mark and reuses it.
build_once() {
  local name=$1 archive=$2 prefix=$3 licence=$4 step=$5 started
  [ -f "$prefix/.built" ] && return 0
  echo "test-windows: building $name for mingw-w64 (once per build folder)"
  started=$(date +%s)
  rm -rf "$prefix"
  unpack_checked "$archive" "$prefix/src" --strip-components=1
  "$step" "$prefix"
  cp "$prefix/src/$licence" "$prefix/$licence"
  rm -rf "$prefix/src" "$prefix/build"
  touch "$prefix/.built"
  echo "test-windows: $name built in $(($(date +%s) - started)) s"
}

# Static libarchive with zlib (Deflate) only: the mingw builds of liblzma and
# libbz2 are not in Debian. CNG stays on: the library links bcrypt.
build_libarchive() {
  local prefix=$1
  cmake -S "$prefix/src" -B "$prefix/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_UNZIP=OFF -DENABLE_OPENSSL=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
    -DENABLE_ICONV=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF \
    -DENABLE_BZip2=OFF -DENABLE_LIBB2=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_WIN32_XMLLITE=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
    -DENABLE_WERROR=OFF >"$prefix/configure.log"
  cmake --build "$prefix/build" -j "$jobs" >"$prefix/build.log"
  cmake --install "$prefix/build" >/dev/null
}

# libsodium checks patch signatures: static, without mingw's libssp.
build_sodium() {
  local prefix=$1
  (cd "$prefix/src" &&
    ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
      --disable-ssp --disable-dependency-tracking >"$prefix/configure.log" &&
    make -j "$jobs" >"$prefix/build.log" 2>&1 && make install >/dev/null)
}

# Both libraries configure one check at a time, on one core: they are built
# side by side, and take about the time of the longer one.
third_party_builds=()
libarchive_args=()
if [ -f "$libarchive_tarball" ]; then
  build_once "libarchive $libarchive_version" "$libarchive_tarball" "$libarchive_prefix" COPYING build_libarchive &
  third_party_builds+=($!)
  libarchive_args=(-DLibArchive_INCLUDE_DIR="$libarchive_prefix/include"
    -DLibArchive_LIBRARY="$libarchive_prefix/lib/libarchive.a")
else
  echo "test-windows: NOTICE: $libarchive_tarball not found (set KESTROVA_THIRD_PARTY_DIR);" \
    "the extractor and its tests are left out of the Windows build" >&2
fi

sodium_version=1.0.20
sodium_tarball="$third_party/libsodium-$sodium_version.tar.gz"
sodium_prefix="$build/libsodium-$sodium_version"
sodium_args=(-DKESTROVA_SIGNATURES=OFF)
if [ -f "$sodium_tarball" ]; then
  build_once "libsodium $sodium_version" "$sodium_tarball" "$sodium_prefix" LICENSE build_sodium &
  third_party_builds+=($!)
  sodium_args=(-DKESTROVA_SODIUM_PREFIX="$sodium_prefix")
else
  echo "test-windows: NOTICE: $sodium_tarball not found (set KESTROVA_THIRD_PARTY_DIR);" \
    "the Windows build refuses every signed update" >&2
fi
for job in "${third_party_builds[@]}"; do
  wait "$job" || { echo "test-windows: a third-party library did not build (see its build folder's logs)" >&2; exit 1; }
done
[ $libraries_only -eq 1 ] && exit 0

# HDiffPatch is built by CMake itself from the same folder (cmake/KestrovaHDiffPatch.cmake);
# without it kestrova-patch.exe is left out.
if [ ! -f "$third_party/HDiffPatch-4.12.0.tar.gz" ]; then
  echo "test-windows: NOTICE: $third_party/HDiffPatch-4.12.0.tar.gz not found;" \
    "kestrova-patch.exe is left out of the Windows build" >&2
fi

qt_archive="$third_party/qt6.4.2-qtbase-mingw-x86_64.tar.xz"
qt_prefix="$build/qt6.4.2-mingw"
if [ -f "$qt_archive" ]; then
  if [ ! -f "$qt_prefix/.unpacked" ]; then
    echo "test-windows: unpacking Qt 6.4.2 for mingw-w64 (once per build folder)"
    unpack_checked "$qt_archive" "$qt_prefix"
    touch "$qt_prefix/.unpacked"
  fi
  # Qt's toolchain file makes the unpacked folder relocatable and loads ours;
  # moc and rcc are the host's (Debian's Qt of the same version).
  toolchain="$qt_prefix/qt/lib/cmake/Qt6/qt.toolchain.cmake"
  configure_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake"
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DKESTROVA_BUILD_UI=ON)
else
  echo "test-windows: NOTICE: $qt_archive not found (set KESTROVA_THIRD_PARTY_DIR);" \
    "patchwarden.exe, skinrunner.exe and the Qt tests are left out of the Windows build" >&2
  toolchain="$root/cmake/toolchain-mingw64.cmake"
  configure_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKESTROVA_BUILD_UI=OFF)
fi
# A build folder configured with the other toolchain starts afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if command -v ccache >/dev/null; then
  configure_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# -O1: this build only runs tests, and compiles a fifth faster than with -O3.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DKESTROVA_THIRD_PARTY_DIR="$third_party" \
  "${configure_args[@]}" "${libarchive_args[@]}" "${sodium_args[@]}"
cmake --build "$build" -j "$jobs"

# What windeployqt would do, for the test programs where they were built:
# next to each the DLLs it imports that Windows does not have (Qt's, mingw's
# runtime), theirs in turn, and the Qt plugins it loads at run time. Hard
# links where the file system allows them. (The release archive gathers its
# own with CMake.)
dll_dirs=("$qt_prefix/qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
place() { ln -f "$1" "$2" 2>/dev/null || cp -f "$1" "$2"; }
copy_imports() {
  local folder=$1 file=$2 dll dir
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    [ -e "$folder/$dll" ] && continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        place "$dir/$dll" "$folder/$dll"
        copy_imports "$folder" "$folder/$dll"
        break
      fi
    done
  done
}
deploy_folder() {
  local folder=$1 exe plugin
  for exe in "$folder"/*.exe; do copy_imports "$folder" "$exe"; done
  if [ -e "$folder/Qt6Gui.dll" ]; then
    # The Windows platform, the native style, the skin's JPEG pictures.
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll \
      imageformats/qgif.dll imageformats/qico.dll; do
      mkdir -p "$folder/$(dirname "$plugin")"
      place "$qt_prefix/qt/plugins/$plugin" "$folder/$plugin"
      copy_imports "$folder" "$folder/$plugin"
    done
  fi
  # Qt's own texts in Spanish, as the players' build ships them.
  if [ -e "$folder/Qt6Widgets.dll" ] && [ -f /usr/share/qt6/translations/qtbase_es.qm ]; then
    mkdir -p "$folder/translations"
    place /usr/share/qt6/translations/qtbase_es.qm "$folder/translations/qtbase_es.qm"
  fi
  if [ -e "$folder/Qt6Network.dll" ]; then
    mkdir -p "$folder/tls"
    place "$qt_prefix/qt/plugins/tls/qschannelbackend.dll" "$folder/tls/qschannelbackend.dll"
  fi
}
qt_build=0
release_folder=""
if [ -f "$build/updater/patchwarden.exe" ]; then
  qt_build=1
  # The release archive, as an operator downloads it (cmake/KestrovaRelease.cmake).
  step_started=$(date +%s)
  rm -rf "$build/release"
  (cd "$build" && cpack -G ZIP >"$build/cpack.log")
  release_zip=$(ls "$build"/release/kestrova-launcher-*-windows-x64.zip)
  mkdir -p "$build/release/unpacked"
  bsdtar -xf "$release_zip" -C "$build/release/unpacked"
  release_folder="$build/release/unpacked/$(basename "$release_zip" .zip)"
  # Every DLL a program of the archive imports that Windows does not have
  # (those this script could find elsewhere) must sit beside it.
  for binary in $(find "$release_folder" -name '*.exe' -o -name '*.dll'); do
    home=$(dirname "$binary")
    [ "$(basename "$home")" = herramientas ] || home="$release_folder"
    for dll in $(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      for dir in "${dll_dirs[@]}"; do
        if [ -f "$dir/$dll" ] && [ ! -f "$home/$dll" ]; then
          echo "test-windows: the release archive lacks $dll, which ${binary#"$release_folder"/} imports" >&2
          exit 1
        fi
      done
    done
  done
  echo "test-windows: release archive $release_zip ($(du -h "$release_zip" | cut -f1)," \
    "$(du -sh "$release_folder" | cut -f1) unpacked, $(($(date +%s) - step_started)) s)"
  # The tests and tools run where they were built.
  for folder in $(find "$build/tests" "$build/tools" -name '*.exe' -printf '%h\n' | sort -u); do
    deploy_folder "$folder"
  done
fi

# One Xvfb display for everything wine does here, from the prefix on: the
# prefix's desktop process and the services started below come up on it, and
# a desktop that started without a display leaves every later window of the
# Qt programs uncreated ("CreateWindowEx failed").
display_number=90
while [ -e "/tmp/.X$display_number-lock" ] || [ -e "/tmp/.X11-unix/X$display_number" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
if ! xwininfo -root >/dev/null 2>&1; then
  echo "test-windows: the Xvfb display $DISPLAY did not come up within 10 s" >&2
  exit 1
fi

# A new wine prefix, as on a machine that never ran these programs, with its
# own wine server for as long as it is used.
new_wine_prefix() {
  WINEPREFIX=$(mktemp -d -t kestrova-wine.XXXXXX)
  export WINEPREFIX
  # A 64-bit prefix only: wine's complaint about the missing 32-bit half is harmless.
  wineboot -i >/dev/null 2>&1 || true
  # Xvfb has no window manager: wine should not wait for one (2 s for every
  # window hidden) but place the windows itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # One wine server for the whole run. It starts after the prefix is made: the
  # server that made it has its services read before the RPC service was
  # registered, and every Qt program would wait 10 s for that service at start.
  if ! timeout 60 wineserver -w; then
    echo "test-windows: the wine server that made the prefix was still running after 60 s; stopping it" >&2
    wineserver -k || true
  fi
  wineserver -p
  # Its services start with the first program and live as long as the server:
  # started here, they hold no test's output open.
  wine cmd /c exit >/dev/null 2>&1 || true
}
drop_wine_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'drop_wine_prefix; kill "$xvfb_pid" 2>/dev/null || true' EXIT
new_wine_prefix

# The Qt tests open real Windows windows: wine draws them on the Xvfb display.
# Once in a long while wine fails to start a program at all (no output, a
# failure within milliseconds; seen once in dozens of runs): a test that fails
# runs once more, and a real fault fails both times.
(cd "$build" && ctest --output-on-failure -j 1 --timeout 120 --repeat until-pass:2)
# ctest keeps a passing program's output to itself: what was skipped, and why, is shown here.
skipped=$(grep -A1 ': Skipped$' "$build/Testing/Temporary/LastTest.log" | grep -v '^--$' | paste -d' ' - - || true)
if [ -n "$skipped" ]; then
  echo "test-windows: skipped under wine:"
  echo "$skipped" | sort | uniq -c
fi

if [ $qt_build -eq 1 ]; then
  # Both programs end to end, watched from outside wine: the server, the
  # clicks and the screenshots come from a test built natively.
  native="${KESTROVA_BUILD_DIR:-$root/build}"
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_TESTS=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$native" -j "$jobs" --target wine_end_to_end_test
  rm -rf "$build/screenshots"
  # The release in a prefix of its own: nothing the tests left in the first one helps it.
  drop_wine_prefix
  new_wine_prefix
  KESTROVA_WINDOWS_BUILD="$build" KESTROVA_WINDOWS_RELEASE="$release_folder" \
    KESTROVA_SCREENSHOT_DIR="$build/screenshots" "$native/tests/wine/wine_end_to_end_test"
  echo "test-windows: screenshots in $build/screenshots"
fi
