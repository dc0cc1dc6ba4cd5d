#!/usr/bin/env bash
# Redraws the README's pictures, drawn without a display and grabbed to PNG: the main window with
# the demo account's albums listed and a download running, or (--site-check) the section check
# window on the demo section and a saved page.
#   tools/screenshot.sh [picture.png]                (default docs/main-window.png)
#   tools/screenshot.sh --site-check [picture.png]   (default docs/site-check-window.png)
# TARVO_BUILD_DIR names the build folder (default build); the drawing program is built there
# when missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TARVO_BUILD_DIR:-$here/build}"
target=tarvo-screenshot
picture=main-window.png
if [ "${1:-}" = --site-check ]; then
    shift
    target=tarvo-screenshot-sitecheck
    picture=site-check-window.png
fi
out="${1:-$here/docs/$picture}"
program="$build/tools/screenshot/$target"

if [ ! -x "$program" ]; then
    cmake -S "$here" -B "$build" -G Ninja
    cmake --build "$build" --target "$target"
fi
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen "$program" "$out"
[ -s "$out" ] || { echo "no picture written to $out" >&2; exit 1; }
