#!/usr/bin/env bash
# Cross-builds static qpdf (and the libjpeg-turbo it needs) for 64-bit
# Windows from Debian's source packages, so the Windows PDF plugin reads PDFs
# with the same library as the Linux one and carries no extra DLL. zlib is
# Debian's mingw package (libz-mingw-w64-dev).
#
# The result goes into a cache folder outside the source tree, named after
# both versions, and is reused while it holds a finished build:
#   ${ORLAVEX_DEPS_CACHE:-$HOME/.cache/orlavex}/qpdf-<ver>-jpeg-<ver>-mingw
# The prefix is printed as the last line of standard output. A cold build
# takes a few minutes on two cores.
set -euo pipefail

cache="${ORLAVEX_DEPS_CACHE:-$HOME/.cache/orlavex}"
host=x86_64-w64-mingw32
jobs="${ORLAVEX_DEPS_JOBS:-2}"
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/mingw-w64.cmake"

# The versions come from the source packages apt would fetch, so the cache
# key changes when Debian ships a new one.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2; exit}'
}
qpdf_deb="$(source_version qpdf)"
jpeg_deb="$(source_version libjpeg-turbo)"
if [ -z "$qpdf_deb" ] || [ -z "$jpeg_deb" ]; then
  echo "build-qpdf-mingw: no source package for qpdf or libjpeg-turbo (deb-src missing? run scripts/install-deps.sh)" >&2
  exit 1
fi
upstream() { local v="${1#*:}"; echo "${v%%-*}"; }
qpdf_ver="$(upstream "$qpdf_deb")"
jpeg_ver="$(upstream "$jpeg_deb")"
prefix="$cache/qpdf-$qpdf_ver-jpeg-$jpeg_ver-mingw"

# Two builds at once (two checkouts sharing the cache) would remove each
# other's half-made prefix: the second waits for the first and reuses it.
mkdir -p "$cache"
exec 9>"$cache/.qpdf-mingw.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qpdf-mingw.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Each step's output goes to a log, shown only when the step fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { tail -n 60 "$work/step.log" >&2; echo "build-qpdf-mingw: failed: $*" >&2; exit 1; }
}
echo "build-qpdf-mingw: building qpdf $qpdf_ver and libjpeg-turbo $jpeg_ver for mingw into $prefix" >&2
rm -rf "$prefix"
mkdir -p "$prefix"

cd "$work"
quiet apt-get source --download-only qpdf libjpeg-turbo
tar xf "$(ls libjpeg-turbo_*.orig.tar.*  | head -n1)"
tar xf "$(ls qpdf_*.orig.tar.* | grep -v '\.asc$' | head -n1)"
jpeg_src="$work/libjpeg-turbo-$jpeg_ver"
qpdf_src="$work/qpdf-$qpdf_ver"

# pkg-config must see mingw's .pc files and ours, never the build machine's.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig"
export PKG_CONFIG_PATH=""

# libjpeg-turbo: static only, without the SIMD parts (they need nasm, and
# qpdf decodes JPEG only when asked to, which the launcher never does).
quiet nice cmake -S "$jpeg_src" -B "$work/jpeg-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=
quiet nice cmake --build "$work/jpeg-build" -j "$jobs" --target jpeg-static
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
cp "$work/jpeg-build/libjpeg.a" "$prefix/lib/"
cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$work/jpeg-build/jconfig.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libjpeg.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: libjpeg
Description: JPEG image codec (static, cross-built)
Version: $jpeg_ver
Libs: -L\${libdir} -ljpeg
Cflags: -I\${includedir}
EOF

# qpdf checks its secure-random code against "Advapi32", which on a
# case-sensitive file system finds no library (mingw ships libadvapi32.a).
sed -i 's/\bAdvapi32\b/advapi32/g' "$qpdf_src/CMakeLists.txt"
quiet nice cmake -S "$qpdf_src" -B "$work/qpdf-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF \
  -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
  -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR=
quiet nice cmake --build "$work/qpdf-build" -j "$jobs" --target libqpdf
mkdir -p "$prefix/include/qpdf"
cp "$qpdf_src"/include/qpdf/*.h "$qpdf_src"/include/qpdf/*.hh "$prefix/include/qpdf/"
cp "$work/qpdf-build/libqpdf/libqpdf.a" "$prefix/lib/"
printf 'qpdf %s\nlibjpeg-turbo %s\n' "$qpdf_deb" "$jpeg_deb" >"$prefix/.complete"
echo "$prefix"
