#!/usr/bin/env bash
# Tarvo's one entry point on a Debian machine.
#   ./tarvo.sh run    install what is missing, build, start Tarvo
#   ./tarvo.sh test   install what is missing, build, run every test
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="${TARVO_BUILD_DIR:-$here/build}"

# What building and running Tarvo (with the demo site) needs.
run_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev
    libcurl4-openssl-dev libpcre2-dev libjpeg62-turbo-dev
    libpng-dev libgif-dev libwebp-dev libavif-dev libsimdjson-dev
    libcpp-httplib-dev
    fonts-wqy-microhei ca-certificates qt6-translations-l10n
)
# What the tests need beside it: the test framework, the install check, the sanitizer and fuzz
# builds, and the real-input tests' display.
test_packages=(
    libgtest-dev libgmock-dev libssl-dev
    desktop-file-utils appstream
    clang libclang-rt-14-dev
    xvfb openbox trayer xdotool wmctrl
)

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

have_package() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

build_all() {
    cmake -S "$here" -B "$build" -G Ninja -DBUILD_TESTING=ON
    cmake --build "$build" -j "$(nproc)"
}

# Only what the first window needs: the program, its run-time files and the demo site (the test
# suites are left for the test command; tests/run/check_run_targets.sh holds them to that).
run_targets=(tarvo tarvo_runtime_files tarvo-demo-site)
build_program() {
    # The tests are configured too when their framework is there (a test run installed it), so
    # the build folder serves both commands; without it they are left out.
    local testing=OFF
    have_package libgtest-dev && have_package libgmock-dev && testing=ON
    cmake -S "$here" -B "$build" -G Ninja -DBUILD_TESTING="$testing"
    cmake --build "$build" -j "$(nproc)" --target "${run_targets[@]}"
}

# Whether the demo site answers on its port already (from an earlier run still going).
demo_site_running() {
    local reply
    { exec 3<>/dev/tcp/127.0.0.1/8642; } 2>/dev/null || return 1
    printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    reply=$(timeout 2 cat <&3 || true)
    exec 3<&- 3>&-
    grep -q "Tarvo demo albums" <<<"$reply"
}

# Builds the core tests with a sanitizer and runs those matching the pattern (all when empty).
sanitized() {
    local kind=$1 pattern=$2 dir="$build-$1"
    cmake -S "$here" -B "$dir" -G Ninja -DTARVO_SANITIZE="$kind" -DTARVO_BUILD_GUI=OFF
    cmake --build "$dir" -j "$(nproc)" --target tarvo_core_tests tarvo_get_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp" \
        ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
        ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" ${pattern:+-R "$pattern"}
}

# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each a fixed number of times from its seed corpus. New inputs and crash artefacts go into
# the build folder, never into fuzz/corpus. Any crash, sanitizer report, leak or time-out fails.
fuzz_briefly() {
    local dir="$build-fuzz" target name work failed=()
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTARVO_FUZZ=ON \
        -DTARVO_BUILD_GUI=OFF -DBUILD_TESTING=OFF
    cmake --build "$dir" -j "$(nproc)" --target tarvo_fuzz
    for target in "$dir"/fuzz/fuzz_*; do
        [ -x "$target" ] || continue
        name=$(basename "$target")
        work="$dir/fuzz-work/$name"
        rm -rf "$work" && mkdir -p "$work"
        echo "Fuzzing $name"
        if ! "$target" -runs=2000 -max_total_time=10 -timeout=5 -rss_limit_mb=2048 \
            -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
            "$work" "$here/fuzz/corpus/$name" >"$work.log" 2>&1; then
            tail -n 60 "$work.log"
            failed+=("$name")
        fi
        grep -E '^(Done|stat::number_of_executed_units)' "$work.log" || true
    done
    if [ ${#failed[@]} -ne 0 ]; then
        echo "Fuzz targets failed: ${failed[*]} (inputs in $dir/fuzz-work)" >&2
        return 1
    fi
}

# Points the update check at the demo update site for every update key the build folder's
# Tarvo.ini does not hold yet (keys the user has set, even empty, are left alone).
demo_update_settings() {
    local ini="$build/Tarvo.ini" base="http://127.0.0.1:8642/update" lines="" key
    for pair in "UpdateVersionUrl=$base/0.8.6/ver.txt" "UpdateInfoUrl=$base/info.txt" \
        "UpdateBackupUrl=$base/bak.txt" "UpdateArchiveUrl=$base/files/"; do
        key=${pair%%=*}
        if [ -f "$ini" ] && grep -qiE "^[[:space:]]*$key[[:space:]]*=" "$ini"; then
            continue
        fi
        lines="$lines$pair"$'\r\n'
    done
    [ -n "$lines" ] || return 0
    if [ -f "$ini" ] && grep -qiE '^[[:space:]]*\[MAIN\][[:space:]]*' "$ini"; then
        awk -v add="$lines" 'BEGIN { done = 0 }
            { print }
            !done && tolower($0) ~ /^[ \t]*\[main\]/ { printf "%s", add; done = 1 }' \
            "$ini" >"$ini.tmp" && mv "$ini.tmp" "$ini"
    else
        printf '[MAIN]\r\n%s' "$lines" >>"$ini"
    fi
}

# Points the board reader at the demo site's board, for each board key the user's Tarvo.ini in the
# build folder does not set (keys the user set are left alone).
demo_board_settings() {
    local ini="$build/Tarvo.ini" key lines=""
    for key in BoardBaseAddress BoardAlbumSiteAddress; do
        if [ ! -f "$ini" ] || ! grep -qiE "^[[:space:]]*$key[[:space:]]*=" "$ini"; then
            lines="$lines$key=http://127.0.0.1:8642"$'\r\n'
        fi
    done
    [ -n "$lines" ] || return 0
    if [ -f "$ini" ] && grep -qiE '^[[:space:]]*\[MAIN\]' "$ini"; then
        LINES="$lines" awk '{ print }
            !done && tolower($0) ~ /^[[:space:]]*\[main\]/ { printf "%s", ENVIRON["LINES"]; done = 1 }' \
            "$ini" > "$ini.tmp" && mv "$ini.tmp" "$ini"
    else
        printf '[MAIN]\r\n%s' "$lines" >> "$ini"
    fi
}

case "${1:-}" in
    run)
        install_missing "${run_packages[@]}"
        build_program
        demo_update_settings
        demo_board_settings
        # The demo album site in the background, on the address plugin.ini's demo sections use,
        # unless one answers there already.
        if demo_site_running; then
            echo "The demo site already runs on 127.0.0.1:8642; using it."
        else
            "$build/tools/demo-site/tarvo-demo-site" --port 8642 &
            demo=$!
            trap 'kill "$demo" 2>/dev/null || true' EXIT
        fi
        # The build folder is the program folder; start Tarvo there so its lists and "data"
        # live beside it.
        cd "$build"
        ./tarvo
        ;;
    deps)
        install_missing "${run_packages[@]}" "${test_packages[@]}"
        ;;
    test)
        install_missing "${run_packages[@]}" "${test_packages[@]}"
        build_all
        QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
        # The engine's, the HTTP client's and the thumbnail fetch's tests once more under
        # ThreadSanitizer, and the core's under AddressSanitizer (with UndefinedBehaviorSanitizer).
        sanitized thread 'Download|HttpClient|Thumb'
        sanitized address ''
        fuzz_briefly
        ;;
    *)
        echo "usage: $0 run|test|deps" >&2
        exit 2
        ;;
esac
