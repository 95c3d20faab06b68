#!/usr/bin/env bash
# Cross-compiles the launcher, its tools and its tests for Windows with
# mingw-w64 from the top-level tree and runs them under wine, headless (a
# virtual X display gives wine's windowing something to draw on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
# qpdf for the PDF plugin's reader, cross-built once into a cache folder
# outside the tree and reused from there (the prefix is the last line).
qpdf_prefix="$(bash "$root/scripts/build-qpdf-mingw.sh" | tail -n 1)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAVEX_BUILD_BENCH=OFF -DORLAVEX_QPDF_MINGW_PREFIX="$qpdf_prefix"
cmake --build "$build" -j "$(nproc)"
# Wine turns the command line into UTF-16 after the locale's character set:
# the Turkish letters of the arguments need a UTF-8 locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The whole-program tests under wine use two programs of the Linux build:
# backup_keys, which puts a set password's keys into a data folder, and the
# Linux restore tool, which must open the backups made under wine.
linux="${ORLAVEX_LINUX_BUILD:-$root/build}"
[ -f "$linux/CMakeCache.txt" ] || cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$linux" -j "$(nproc)" --target backup_keys orlavex-yedek
e2e=("$root/tests/windows/e2e/wine_e2e.py" --orlavex "$build/orlavex.exe"
  --yedek "$build/orlavex-yedek.exe" --lock-probe "$build/tests/windows/lock_probe.exe"
  --backup-keys "$linux/tests/backup_keys" --linux-yedek "$linux/orlavex-yedek"
  --source-root "$root" --webview2-double "$build/tests/windows/webview2-double/WebView2Loader.dll")
export ORLAVEX_ROOT="$root" WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cd "$build"
# A new prefix is made on the same virtual display the tests use, and
# finished (wineserver -w) before they start: a half-made prefix cannot yet
# create windows. Then the unit tests, one wine run per test executable, a
# first check of the launcher, and the whole-program tests.
xvfb-run -a bash -c '
  set -euo pipefail
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w
  fi
  python3 "$ORLAVEX_ROOT/scripts/ctest-no-skips.py" --platform windows -- --output-on-failure

  smoke="$(mktemp -d)"
  trap '"'"'rm -rf "$smoke"'"'"' EXIT
  data="$smoke/Öğretmen Veri"
  wine orlavex.exe --autotest --data-dir "$data"
  for made in data/db.sqlite3 data/surum.json logs/uygulama.log; do
    test -f "$data/$made" || { echo "--autotest left no $made in $data" >&2; exit 1; }
  done
  wine orlavex.exe --kripto-duman
  echo "windows smoke: --autotest and --kripto-duman passed"

  python3 "$@"' wine-tests "${e2e[@]}"
# The setup program, made from the installed bundle, then proven under wine
# in a prefix of its own: install, the installed launcher, uninstall.
cmake --build "$build" --target kurulum box_text
setup="$build/kurulum/orlavex-kurulum-$(tr -d '[:space:]' <"$root/VERSION").exe"
echo "setup program: $(basename "$setup"), $(stat -c %s "$setup") bytes"
python3 "$root/tests/windows/resources_test.py" --source-root "$root" --setup "$setup"
xvfb-run -a "$root/tests/windows/installer.sh" "$setup" "$build/kurulum/bundle" "$build/box_text.exe" \
  "$build/installer-test"
