#!/usr/bin/env bash
# Cross-builds the Qt-free parts and the Windows backends with mingw-w64 and
# runs their tests under wine, in a fresh wine prefix that is removed after.
#
# The extractor needs libarchive, which Debian does not ship for mingw-w64: it
# is built once from the source in ../shared/third-party (or
# KESTROVA_THIRD_PARTY_DIR) into the Windows build folder and reused from
# there. Without that source the extractor and its tests are left out, with a
# notice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KESTROVA_WIN_BUILD_DIR:-$root/build-win}"
jobs=$(nproc 2>/dev/null || echo 2)
third_party="${KESTROVA_THIRD_PARTY_DIR:-$root/../shared/third-party}"
libarchive_version=3.8.9
libarchive_tarball="$third_party/libarchive-$libarchive_version.tar.gz"
libarchive_prefix="$build/libarchive-$libarchive_version"

libarchive_args=()
if [ -f "$libarchive_tarball" ]; then
  if [ ! -f "$libarchive_prefix/.built" ]; then
    echo "test-windows: building libarchive $libarchive_version for mingw-w64 (once per build folder)"
    (cd "$third_party" && sha256sum --quiet -c SHA256SUMS --ignore-missing)
    rm -rf "$libarchive_prefix"
    mkdir -p "$libarchive_prefix/src"
    tar -xzf "$libarchive_tarball" -C "$libarchive_prefix/src" --strip-components=1
    # Static library with zlib (Deflate) only: the mingw builds of liblzma and
    # libbz2 are not in Debian. CNG stays on: the library links bcrypt.
    cmake -S "$libarchive_prefix/src" -B "$libarchive_prefix/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$libarchive_prefix" -DBUILD_SHARED_LIBS=OFF \
      -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
      -DENABLE_UNZIP=OFF -DENABLE_OPENSSL=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
      -DENABLE_ICONV=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF \
      -DENABLE_BZip2=OFF -DENABLE_LIBB2=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
      -DENABLE_WIN32_XMLLITE=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
      -DENABLE_WERROR=OFF >"$libarchive_prefix/configure.log"
    cmake --build "$libarchive_prefix/build" -j "$jobs" >"$libarchive_prefix/build.log"
    cmake --install "$libarchive_prefix/build" >/dev/null
    rm -rf "$libarchive_prefix/src" "$libarchive_prefix/build"
    touch "$libarchive_prefix/.built"
  fi
  libarchive_args=(-DLibArchive_INCLUDE_DIR="$libarchive_prefix/include"
    -DLibArchive_LIBRARY="$libarchive_prefix/lib/libarchive.a")
else
  echo "test-windows: NOTICE: $libarchive_tarball not found (set KESTROVA_THIRD_PARTY_DIR);" \
    "the extractor and its tests are left out of the Windows build" >&2
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_UI=OFF -DKESTROVA_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  "${libarchive_args[@]}"
cmake --build "$build" -j "$jobs"

WINEPREFIX=$(mktemp -d -t kestrova-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
# A 64-bit prefix only: wine's complaint about the missing 32-bit half is harmless.
wineboot -i >/dev/null 2>&1 || true

cd "$build"
ctest --output-on-failure -j 1 --timeout 120
