#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it. Arguments are
# passed to the launcher (e.g. --autotest --data-dir /tmp/ox).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target orlavex all
exec "$root/build/orlavex" "$@"
