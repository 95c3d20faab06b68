#!/usr/bin/env bash
# Cross-compiles the launcher, its tools and its tests for Windows with
# mingw-w64 from the top-level tree and runs them under wine, headless (a
# virtual X display gives wine's windowing something to draw on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAVEX_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
# Wine turns the command line into UTF-16 after the locale's character set:
# the Turkish letters of the arguments need a UTF-8 locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cd "$build"
# A new prefix is made on the same virtual display the tests use, and
# finished (wineserver -w) before they start: a half-made prefix cannot yet
# create windows. Then the unit tests, one wine run per test executable, and
# the first whole-process checks of the launcher.
xvfb-run -a bash -c '
  set -euo pipefail
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w
  fi
  ctest --output-on-failure

  smoke="$(mktemp -d)"
  trap '"'"'rm -rf "$smoke"'"'"' EXIT
  data="$smoke/Öğretmen Veri"
  wine orlavex.exe --autotest --data-dir "$data"
  for made in data/db.sqlite3 data/surum.json logs/uygulama.log; do
    test -f "$data/$made" || { echo "--autotest left no $made in $data" >&2; exit 1; }
  done
  wine orlavex.exe --kripto-duman
  echo "windows smoke: --autotest and --kripto-duman passed"'
# The setup program, made from the installed bundle, then proven under wine
# in a prefix of its own: install, the installed launcher, uninstall.
cmake --build "$build" --target kurulum box_text
setup="$build/kurulum/orlavex-kurulum-$(tr -d '[:space:]' <"$root/VERSION").exe"
echo "setup program: $(basename "$setup"), $(stat -c %s "$setup") bytes"
xvfb-run -a "$root/tests/windows/installer.sh" "$setup" "$build/kurulum/bundle" "$build/box_text.exe" \
  "$build/installer-test"
