#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them; prints ratios measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build-bench"
need=()
for p in curl pcre2-utils nlohmann-json3-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi
TARVO_BUILD_DIR="$build" "$here/tarvo.sh" deps
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_GUI=ON -DBUILD_TESTING=OFF -DTARVO_BUILD_BENCH=ON
cmake --build "$build" --target tarvo_bench_list_read tarvo_bench_thumb_fetch tarvo_bench_first_use \
    tarvo_bench_download tarvo_bench_latency tarvo_bench_startup tarvo_bench_large_lists \
    tarvo_bench_flaky tarvo_bench_kill_resume tarvo_bench_favorites_scale \
    tarvo_bench_site_check tarvo_bench_picture_formats tarvo_bench_json_lines tarvo_bench_get \
    tarvo_bench_proposer
"$build/bench/tarvo_bench_list_read"
# A 10 MB JSON page turned into lines, simdjson (the program's) against nlohmann-json.
"$build/bench/tarvo_bench_json_lines"
"$build/bench/tarvo_bench_thumb_fetch"
# The picture readers (check and preview decode) against each format's library alone.
"$build/bench/tarvo_bench_picture_formats"
# The list read, an album and the thumbnails through a relay that adds a 30 ms round trip, beside
# loopback (about 6 minutes, most of it waiting on the delay).
"$build/bench/tarvo_bench_latency" 15
# The favorites manager's first use runs through the real windows, offscreen.
QT_QPA_PLATFORM=offscreen "$build/bench/tarvo_bench_first_use"
# Start-up to an idle main window, and the window's answers while its lists grow large.
QT_QPA_PLATFORM=offscreen "$build/bench/tarvo_bench_startup"
QT_QPA_PLATFORM=offscreen "$build/bench/tarvo_bench_large_lists"
# The section check window on a 1.7 MB page, against the section check alone.
QT_QPA_PLATFORM=offscreen "$build/bench/tarvo_bench_site_check"
# A key proposed from a selected example on the same page, against one pattern pass over it.
"$build/bench/tarvo_bench_proposer"
# The favorites manager at scale: an import of 100,000 entries and the opening after it, then
# 10,000 (about 2 minutes, most of it writing the 100,000 cache folders of the set-up).
QT_QPA_PLATFORM=offscreen "$build/bench/tarvo_bench_favorites_scale"
# An album of 300 pictures from a flaky site (resets, 503s) and from a clean one, with retries, on
# loopback and on a model of an internet site (about 3 minutes).
# Its figures are printed either way; a picture not saved whole makes it end with 1, which does
# not stop the benchmarks after it.
"$build/bench/tarvo_bench_flaky" || echo "tarvo_bench_flaky: not every picture saved whole"
# A batch of 5 albums broken off in the middle (SIGKILL, a cancel, SIGTERM) and taken up again.
"$build/bench/tarvo_bench_kill_resume"
# tarvo-get, the whole process, against the engine alone on the throughput album (goal 1.05).
"$build/bench/tarvo_bench_get"
# The download engine: throughput, speed limit, memory and per-picture figures (about 3.5 minutes,
# most of it the speed-limit runs). Arguments pick its parts: throughput limit memory small.
"$build/bench/tarvo_bench_download" "$@"
