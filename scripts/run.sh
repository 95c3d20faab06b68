#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it. Arguments are
# passed to the launcher (e.g. --autotest --data-dir /tmp/ox).
#
# Where there is no display (a server, a container), a private Xvfb is
# started for the window and stopped afterwards; OX_RUN_SCREENSHOT=FILE.png
# then saves a picture of its screen a few seconds after the start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target orlavex all

if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  # The web view's sandbox cannot start for root. This development script
  # switches it off for its own run; the program never does so by itself.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/orlavex" "$@"
fi

fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1400x960x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$fifo"
rm -f "$fifo"
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
echo "Ekran yok: Xvfb $DISPLAY üzerinde başlatıldı." >&2
if [ -n "${OX_RUN_SCREENSHOT:-}" ]; then
  (sleep 8 && import -window root "$OX_RUN_SCREENSHOT" 2>/dev/null) &
fi
status=0
"$root/build/orlavex" "$@" || status=$?
exit "$status"
