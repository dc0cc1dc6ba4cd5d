#!/usr/bin/env bash
# Redraws the README's picture of the main window: the demo account's albums listed and a
# download running, drawn without a display and grabbed to PNG.
#   tools/screenshot.sh [picture.png]     (default docs/main-window.png)
# TARVO_BUILD_DIR names the build folder (default build); the drawing program is built there
# when missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TARVO_BUILD_DIR:-$here/build}"
out="${1:-$here/docs/main-window.png}"
program="$build/tools/screenshot/tarvo-screenshot"

if [ ! -x "$program" ]; then
    cmake -S "$here" -B "$build" -G Ninja
    cmake --build "$build" --target tarvo-screenshot
fi
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen "$program" "$out"
[ -s "$out" ] || { echo "no picture written to $out" >&2; exit 1; }
