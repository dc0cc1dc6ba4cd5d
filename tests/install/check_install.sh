#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the tree a desktop sees: the desktop entry and
# the AppStream description pass their validators, the icon is there at every size, and the
# installed program, started as the desktop menu starts it, finds its run-time files through
# bin/tarvo and keeps its lists in the per-user data folder.
#   check_install.sh <build folder> <scratch folder> <application id>
set -euo pipefail

build=$1 scratch=$2 id=$3
prefix="$scratch/prefix"
rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing (Debian packages desktop-file-utils and appstream; ./tarvo.sh deps installs them)"
done

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli rejects $metainfo"
appstreamcli validate-tree --no-net --strict "$prefix" || fail "appstreamcli rejects the tree"

# The desktop entry's program and icon are in the tree.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
program=${exec_line%% *}
[ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not in $prefix/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 22 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # The PNG header's width and height (bytes 17 to 24) match the folder.
    dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
    want="0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))"
    [ "$dims" = "$want" ] || fail "the ${size}x${size} icon is not ${size} pixels square"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"

# The program folder: the executable with its run-time files.
lib=$(dirname "$(readlink -f "$prefix/bin/tarvo")")
for f in plugin.ini style.ini res/tray_down.bmp res/hisA.bmp res/template_favlist.html; do
    [ -f "$lib/$f" ] || fail "$f is not beside the installed program"
done

# tarvo-get lies beside the program, so its program folder holds the same plugin.ini, and bin
# links to it; it starts without a display.
[ -x "$prefix/bin/tarvo-get" ] || fail "no bin/tarvo-get"
[ "$(dirname "$(readlink -f "$prefix/bin/tarvo-get")")" = "$lib" ] ||
    fail "bin/tarvo-get does not lead to the program folder $lib"
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tarvo-get" --help >"$scratch/get-help.txt" ||
    fail "tarvo-get --help failed"
grep -q '^tarvo-get \[options\] ACCOUNT|ALBUM-ADDRESS' "$scratch/get-help.txt" ||
    fail "tarvo-get --help does not show its usage"

# Started as the desktop menu starts it, from a folder of its own.
home="$scratch/home"
mkdir -p "$home"
sections=$(sed -n 's/^\[\([^]]*\)\].*/\1/p' "$lib/plugin.ini" | grep -vix main | head -1)
(
    cd "$home"
    XDG_DATA_HOME="$scratch/share" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
        exec "$prefix/bin/$program" ${exec_line#"$program"}
) &
pid=$!
menu="$scratch/share/Tarvo/data/UI/menu_history_$sections.kx"
for _ in $(seq 1 600); do
    [ -f "$menu" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || fail "the installed program did not end cleanly"
[ -f "$menu" ] || fail "the installed program made no history menu file for $sections in the user data folder"
[ -f "$scratch/share/Tarvo/history.kx" ] || fail "the lists were not saved in the user data folder"
[ -z "$(ls -A "$home")" ] || fail "the installed program wrote into the folder it was started from"
echo "install tree OK: $prefix"
