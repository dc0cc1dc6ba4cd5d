#!/usr/bin/env bash
# tools/check_layers.sh on small source trees: a clean tree passes, and each tree with one
# offending include fails and names that include's file and line.
#   check_layers_test.sh <tools/check_layers.sh>
set -euo pipefail

check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A tree that keeps every rule, with the kinds of includes the real code has: system headers
# (<queue> is no Qt header), headers beside the file, lower folders, and Qt in a ui folder.
clean="$scratch/clean"
put() { # put <tree> <file> <line>...
    local tree=$1 file=$2
    shift 2
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "$@" >>"$tree/$file"
}
put "$clean" base/FileIO.h '#pragma once' '#include <queue>' '#include <sys/stat.h>'
put "$clean" plugin/Plugin.h '#include "base/FileIO.h"'
put "$clean" web/Http.h '#include "plugin/Plugin.h"'
put "$clean" web/Http.cpp '#include "Http.h"' '#include <curl/curl.h>'
put "$clean" queue/BatchQueue.h '#include "web/Http.h"'
put "$clean" download/Job.h '#include "queue/BatchQueue.h"' '// #include "app/AppState.h"'
put "$clean" favorites/Store.h '#include "download/Job.h"'
put "$clean" favorites/ui/View.h '#include <QWidget>' '#include "app/AppState.h"'
put "$clean" app/AppState.h '#include "favorites/Store.h"'
put "$clean" app/ui/MainForm.cpp '#include <QtWidgets/QMainWindow>' '#include "ui_MainForm.h"'
put "$clean" tools/site-check/main.cpp '#include "app/AppState.h"'
put "$clean" tools/demo-site/DemoSite.h '#include "base/FileIO.h"'
put "$clean" extras/Feeds.h '#include "web/Http.h"'
put "$clean" tests/support/TempDir.h '#pragma once'

# name | file the include is added to (as its line 2) | the include | what the report holds
cases=(
    'clean tree|||layers: ok'
    'core above|download/JobSetUp.cpp|#include "app/AppState.h"|download/JobSetUp.cpp:2: #include "app/AppState.h"'
    'plugin on web|plugin/Load.cpp|#include "web/Http.h"|plugin/Load.cpp:2: #include "web/Http.h"'
    'one rank|download/Queue.cpp|  #  include <extras/Feeds.h>|download/Queue.cpp:2: #  include <extras/Feeds.h>'
    'Qt in core|base/Text.cpp|#include <QString>|base/Text.cpp:2: #include <QString>'
    'qt in core|image/Jpeg.cpp|#include <qtconcurrentrun.h>|image/Jpeg.cpp:2: #include <qtconcurrentrun.h>'
    'ui header|app/History.cpp|#include "app/ui/MainForm.h"|app/History.cpp:2: #include "app/ui/MainForm.h"'
    'ui header beside|favorites/Store.cpp|#include "ui/View.h"|favorites/Store.cpp:2: #include "ui/View.h"'
    'uic header|app/Settings.cpp|#include "ui_MainForm.h"|app/Settings.cpp:2: #include "ui_MainForm.h"'
    'not core|web/Fake.cpp|#include "tests/support/TempDir.h"|web/Fake.cpp:2: #include "tests/support/TempDir.h"'
    'tool in core|app/Demo.cpp|#include "tools/demo-site/DemoSite.h"|app/Demo.cpp:2: #include "tools/demo-site/DemoSite.h"'
)
failures=0
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r name file include expect <<<"$c"
    n=$((n + 1))
    tree="$scratch/case$n"
    cp -r "$clean" "$tree"
    if [ -n "$file" ]; then
        put "$tree" "$file" '#include <string>' "$include"
    fi
    rc=0
    out=$(bash "$check" "$tree" 2>&1) || rc=$?
    if [ -z "$file" ]; then
        [ "$rc" -eq 0 ] || { echo "FAIL $name: exit $rc"; echo "$out"; failures=$((failures + 1)); continue; }
    else
        [ "$rc" -eq 1 ] || { echo "FAIL $name: exit $rc, not 1"; echo "$out"; failures=$((failures + 1)); continue; }
    fi
    # An offending tree reports that one include and nothing of the clean tree.
    wanted=("$expect")
    [ -z "$file" ] || wanted+=("layers: offending includes (1):")
    lacks=""
    for w in "${wanted[@]}"; do
        grep -qF -- "$w" <<<"$out" || lacks=$w
    done
    if [ -n "$lacks" ]; then
        echo "FAIL $name: the report lacks: $lacks"
        echo "$out"
        failures=$((failures + 1))
        continue
    fi
    echo "ok   $name"
done
[ "$failures" -eq 0 ]
