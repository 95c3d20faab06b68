#!/usr/bin/env bash
# Cross-compiles the Windows part of the launcher and its tests with
# mingw-w64 and runs them under wine, headless (a virtual X display gives
# wine's windowing something to draw on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
cmake -S "$root/windows" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cd "$build"
# A new prefix is made on the same virtual display the tests use, and
# finished (wineserver -w) before they start: a half-made prefix cannot yet
# create windows.
xvfb-run -a bash -c '
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w
  fi
  wine windows_tests.exe'
# The setup program, made from the installed bundle, then proven under wine
# in a prefix of its own: install, the installed launcher, uninstall.
cmake --build "$build" --target kurulum box_text
setup="$build/kurulum/orlavex-kurulum-$(tr -d '[:space:]' <"$root/VERSION").exe"
echo "setup program: $(basename "$setup"), $(stat -c %s "$setup") bytes"
xvfb-run -a "$root/tests/windows/installer.sh" "$setup" "$build/kurulum/bundle" "$build/box_text.exe" \
  "$build/installer-test"
