#!/usr/bin/env bash
# Builds the Debian package, checks its metadata, installs it with apt-get,
# runs the program from the PATH as a school computer would (the autotest,
# both diagnostics, the menu entry under a virtual display), removes it and
# checks that the user's data stayed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Reuses the given build folder (the test command's), so nothing is compiled
# twice: the package layout changes only the install rules, never an object.
# It is switched off again on the way out, whatever the outcome, so that the
# folder's later builds and installs are the ordinary ones.
build="$(realpath "${1:-$root/build}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"; dpkg -s orlavex >/dev/null 2>&1 && apt-get remove -y -qq orlavex >/dev/null 2>&1;
  cmake -S "$root" -B "$build" -DORLAVEX_DEB=OFF >/dev/null 2>&1; true' EXIT

cmake -S "$root" -B "$build" -G Ninja -DORLAVEX_DEB=ON
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/orlavex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/orlavex_*.deb)"
echo "package: $(basename "$deb")"

desktop-file-validate "$build/orlavex.desktop"
appstreamcli validate --no-net "$build/org.orlavex.Orlavex.metainfo.xml"
# Errors fail the build; warnings and notes are printed for a reader.
lintian --fail-on error --no-tag-display-limit "$deb"

apt-get install -y -qq "$deb" >/dev/null
command -v orlavex
orlavex-yedek yardim >/dev/null
data="$work/veri"
orlavex --autotest --data-dir "$data" 2>"$work/autotest.err" || { cat "$work/autotest.err"; exit 1; }
orlavex --kripto-duman
(cd "$work" && orlavex --pdf-duman "$work/duman.pdf")
test -s "$work/duman.pdf"

# The menu entry's command opens the window under a virtual display. Once the
# window is mapped the program is ended; closing it like a user is covered by
# the window's own tests.
wm_class="$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/orlavex.desktop)"
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/orlavex.desktop)"
export OX_APP_HOME="$work/menu" WM_CLASS_WANTED="$wm_class" EXEC_LINE="$exec_line"
# Chromium's sandbox cannot start as root; CI runs this test as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
xvfb-run -a -s "-screen 0 1366x900x24" bash -c '
  $EXEC_LINE & pid=$!
  for i in $(seq 1 120); do
    if xdotool search --onlyvisible --classname "$WM_CLASS_WANTED" >/dev/null 2>&1; then
      echo "window: shown"; kill "$pid"; wait "$pid" || true; exit 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "window: program ended early"; exit 1; }
    sleep 0.5
  done
  echo "window: not shown"; kill "$pid"; exit 1'
unset OX_APP_HOME QTWEBENGINE_DISABLE_SANDBOX

before="$(cd "$data" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum)"
apt-get remove -y -qq orlavex >/dev/null
after="$(cd "$data" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum)"
[ "$before" = "$after" ] && [ -f "$data/data/db.sqlite3" ] || { echo "data changed on removal"; exit 1; }
echo "package test: passed"
