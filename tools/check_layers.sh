#!/usr/bin/env bash
# Holds the includes of the core to the layers:
#   - a core file (a .h or .cpp of a core folder, not inside a folder named "ui") includes no Qt
#     header and no header of a "ui" folder;
#   - a core folder includes its own headers and those of the folders below it only, by the ranks
#     below (folders of one rank do not include each other), and no header outside the core.
# Prints what it checked and "layers: ok", or each offending include as file:line: include and
# fails.
#   tools/check_layers.sh [source folder]   (default: the folder this script's tools/ is in)
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
root=${root%/}
if [ ! -d "$root" ]; then
    echo "check_layers: no folder $root" >&2
    exit 2
fi

# The core folders from the bottom up, one rank a line. The batch queue lies below the download
# folder, whose job set-up takes the queue's head; the tools are programs on top of the core.
ranks=(
    "base"
    "plugin image"
    "web"
    "queue"
    "extras download"
    "favorites"
    "sitecheck"
    "app"
    "tools/demo-site tools/site-check tools/get"
)

declare -A rank_of=()
core_dirs=()
order=""
for i in "${!ranks[@]}"; do
    for d in ${ranks[$i]}; do
        rank_of[$d]=$i
        core_dirs+=("$d")
    done
    order+="${order:+ < }${ranks[$i]// /, }"
done

# The functions answer in REPLY (no subshell for each of the many includes).

# The core folder a path (relative to the source folder) lies in; empty when none.
folder_of() {
    local path=$1 first=${1%%/*}
    if [ "$first" = tools ]; then
        local rest=${path#tools/}
        first="tools/${rest%%/*}"
    fi
    REPLY=""
    if [ -n "${rank_of[$first]+set}" ]; then
        REPLY=$first
    fi
}

# a/b/../c/./d -> a/c/d
normalise() {
    local part out=()
    local IFS=/
    for part in $1; do
        case "$part" in
            "" | .) ;;
            ..) if [ ${#out[@]} -gt 0 ]; then unset 'out[${#out[@]}-1]'; fi ;;
            *) out+=("$part") ;;
        esac
    done
    REPLY="${out[*]}"
}

in_ui_folder() {
    [[ "/$1" == */ui/* ]]
}

files=()
missing=()
for d in "${core_dirs[@]}"; do
    if [ ! -d "$root/$d" ]; then
        missing+=("$d")
        continue
    fi
    while IFS= read -r -d '' f; do
        f=${f#"$root"/}
        in_ui_folder "$f" || files+=("$f")
    done < <(find "$root/$d" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
        -o -name '*.cc' \) -print0 | sort -z)
done

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
offences=()
includes=0
for f in "${files[@]}"; do
    folder_of "$f"
    from=$REPLY
    here=${f%/*}
    while IFS= read -r hit; do
        line=${hit%%:*}
        text=${hit#*:}
        [[ "$text" =~ $include_re ]] || continue
        delim=${BASH_REMATCH[1]}
        name=${BASH_REMATCH[2]}
        includes=$((includes + 1))
        shown=${text#"${text%%[![:space:]]*}"}
        shown=${shown%"${shown##*[![:space:]]}"}

        # Where the compiler finds it: beside the including file (quoted includes), else from
        # the source folder. A path that names a folder of the source tree counts as a project
        # header even when the file is not there.
        target=""
        if [ "$delim" = '"' ] && [ -f "$root/$here/$name" ]; then
            normalise "$here/$name"
            target=$REPLY
        elif [ -f "$root/$name" ]; then
            normalise "$name"
            target=$REPLY
        elif [[ "$name" == */* && -d "$root/${name%%/*}" ]]; then
            normalise "$name"
            target=$REPLY
        fi
        base=${name##*/}

        why=""
        if [ -z "$target" ]; then
            if [[ "$name" =~ ^(Q[A-Za-z]|qt) ]]; then
                why="a Qt header in the core"
            elif [[ "$base" =~ ^(ui_.*\.h|moc_.*)$ || "$base" == *.moc ]]; then
                why="a generated Qt file in the core"
            fi
        elif in_ui_folder "$target"; then
            why="a header of a ui folder ($target) in the core"
        else
            folder_of "$target"
            to=$REPLY
            if [ -z "$to" ]; then
                why="$target is not in a core folder"
            elif [ "$to" != "$from" ]; then
                if [ "${rank_of[$to]}" -gt "${rank_of[$from]}" ]; then
                    why="$from may not include $to, which lies above it"
                elif [ "${rank_of[$to]}" -eq "${rank_of[$from]}" ]; then
                    why="$from and $to are of one rank and do not include each other"
                fi
            fi
        fi
        if [ -n "$why" ]; then
            offences+=("$f:$line: $shown  ($why)")
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$root/$f" || true)
done

echo "layers: ${includes} includes of ${#files[@]} core files (.h, .hpp, .cpp, .cc outside ui folders)"
echo "layers: no Qt header, no generated Qt file and no header of a ui folder in the core"
echo "layers: folder order from the bottom: $order"
if [ ${#missing[@]} -gt 0 ]; then
    echo "layers: not present: ${missing[*]}"
fi
if [ ${#offences[@]} -gt 0 ]; then
    echo "layers: offending includes (${#offences[@]}):"
    printf '%s\n' "${offences[@]}"
    exit 1
fi
echo "layers: ok"
