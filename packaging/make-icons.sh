#!/usr/bin/env bash
# Renders packaging/orlavex.svg and packs the Windows icon
# packaging/ikonlar/orlavex.ico (16 to 256 pixels). Needs rsvg-convert
# (librsvg2-bin) and ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/orlavex.svg" -o "$work/$size.png"
  pngs+=("$work/$size.png")
done
convert "${pngs[@]}" "$here/ikonlar/orlavex.ico"
