#!/usr/bin/env bash
# "./tarvo.sh run" builds only what the first window needs: its build step names the run targets,
# and building them compiles no test, benchmark or fuzz source.
#   check_run_targets.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
script="$src/tarvo.sh"

# The run command builds through build_program, and build_program builds the run targets only.
run_case=$(awk '/^    run\)/,/;;/' "$script")
if ! grep -q 'build_program' <<<"$run_case" || grep -q 'build_all' <<<"$run_case"; then
    echo "tarvo.sh run does not build through build_program alone" >&2
    exit 1
fi
if ! awk '/^build_program\(\)/,/^}/' "$script" | grep -q -- '--target "${run_targets\[@\]}"'; then
    echo "build_program does not build the run targets" >&2
    exit 1
fi
line=$(grep -E '^run_targets=\(' "$script") || { echo "no run_targets in tarvo.sh" >&2; exit 1; }
eval "$line"

# Every command that building those targets needs, from nothing.
commands=$(ninja -C "$build" -t commands "${run_targets[@]}")
count=$(grep -c . <<<"$commands")
bad=$(grep -E "$src/(tests|bench|fuzz)/" <<<"$commands" || true)
if [ -n "$bad" ]; then
    echo "building the run targets compiles test, benchmark or fuzz sources:" >&2
    head -n 5 <<<"$bad" >&2
    exit 1
fi
all=$(ninja -C "$build" -t commands | grep -c .)
echo "run targets: ${run_targets[*]}: $count of the build's $all commands, none of tests, bench or fuzz"
