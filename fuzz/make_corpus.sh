#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target under fuzz/corpus/: pages and files from the demo
# site (started here on a free port of 127.0.0.1) and a few hand-made edge cases. Files of other
# names (inputs kept from fuzzing runs) are left alone.
#   fuzz/make_corpus.sh build/tools/demo-site/tarvo-demo-site
set -euo pipefail

site_exe=${1:?usage: $0 path/to/tarvo-demo-site}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
corpus="$here/corpus"

out=$(mktemp)
"$site_exe" --port 0 >"$out" &
site=$!
trap 'kill "$site" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 50); do
    grep -q 'listening on' "$out" && break
    sleep 0.1
done
base=$(sed -n 's/.*listening on \(http[^ ]*\)\/$/\1/p' "$out" | head -n 1)
[ -n "$base" ] || { echo "the demo site did not start" >&2; exit 1; }

get() { curl -fsS "$base$1"; }
# A page as the demo sections of plugin.ini see it: the site on its usual address.
page() { get "$1" | sed "s#$base#http://127.0.0.1:8642#g"; }
# put TARGET NAME PREFIX-BYTES (printf format) < content
put() {
    mkdir -p "$corpus/$1"
    { printf "$3"; cat; } >"$corpus/$1/$2"
}

# Mode bytes pick the demo section: 0 DemoBig5, 1 DemoUtf8, 2 DemoXuite, 3 DemoWretch.
flavours=(big5 utf8 xuite wretch)
list_home=(/big5/demo/ /utf8/demo/ /xuite/demo /wretch/demo/)
album_home=(/big5/demo/album/5101/ /utf8/demo/album/5101/ /xuite/demo/album/5101
    /wretch/demo/album/5101/)
for k in 0 1 2 3; do
    f=${flavours[$k]}
    page "${list_home[$k]}" | put fuzz_album_list "list-$f" "\\x0$k,5101,\\n"
    page "${album_home[$k]}" | put fuzz_album_info "album-$f" "\\x0$k"
    page "${album_home[$k]}" | put fuzz_extraction "pictures-$f" "\\x0$k"
done
page /big5/demo/album/5101/ | put fuzz_album_info "album-big5-wide" '\x10'
page /utf8/demo/album/5101/ | put fuzz_album_info "album-utf8-wide" '\x11'
# Raw response headers for the cookie line (mode bit 0x20; bit 1 the picture cookie pattern).
printf 'HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nSet-Cookie: xuite_sid=abc\r\nSET-COOKIE:  b=2\r\nContent-Type: text/html\r\n\r\n' |
    put fuzz_album_info headers-cookies '\x20'
printf 'HTTP/1.1 200 OK\r\nSet-Cookie: xuite_photo=P1N1; path=/\r\n\r\n' |
    put fuzz_album_info headers-picture-cookie '\x21'
# A title pattern of the input's own (mode bit 0x80).
page /big5/demo/ | put fuzz_album_list "list-own-pattern" '\x80<span class="title">((a|b)*?)</span>\n\n'
printf '<span class="title">%s</span>\r\n' "$(head -c 3000 /dev/zero | tr '\0' a)" |
    put fuzz_album_list "list-own-pattern-long" '\x80(a+)+$\n\n'
# Markers of the input's own: left, right, filter, replacement old and new, then the page.
page /big5/demo/album/5101/ | put fuzz_extraction "markers-delete-while" \
    '\xc0<img src="\n" class="photo" />\n%%null%%\n/pics/\n/wretch-pics/\n'
printf '<<a<a>>b>ab<a>' | put fuzz_extraction "markers-overlap" '\xc0<a\na>\n%%null%%\n%%null%%\n\n'

get /pics/demo/5101/1.jpg | put fuzz_jpeg picture.jpg ''
get /thumbs/demo/5101.jpg | put fuzz_jpeg thumbnail.jpg ''
get /thumbs/demo/5101.jpg | head -c 400 | put fuzz_jpeg truncated.jpg ''
: | put fuzz_jpeg empty ''

# The picture seeds, from the tests' picture makers (the picture libraries' own encoders).
seeds=$(mktemp)
c++ -std=c++20 -O1 -I "$here/../tests" "$here/picture_seeds.cpp" -o "$seeds" \
    $(pkg-config --cflags --libs libpng16 libgif libwebp libwebpmux libavif)
"$seeds" "$corpus"
rm -f "$seeds"

page /big5/demo/ | head -c 1500 | put fuzz_text big5-page ''
page /utf8/demo/album/5101/ | head -c 1500 | put fuzz_text utf8-page ''
printf '&amp;amp;lt; &quot &#039; &gt &&amp;gt; a/b\\c:d*e?f<g>h|i \xa5\\\xb3\\' | put fuzz_text entities ''
printf '\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xc3\x28 \xed\xa0\x80 \xe4\xb8' | put fuzz_text utf8-edges ''

page /bbs/Beauty/index.html | put fuzz_board index.html ''
page /bbs/Beauty/M.1001.A.html | put fuzz_board post-pictures.html ''
page /bbs/Beauty/M.1002.A.html | put fuzz_board post-entities.html ''
printf '<html><body>\r\n<img id='"'"'DisplayImage'"'"' src='"'"'/pics/demo/5101/1.jpg'"'"' border=0>\r\n</body></html>\r\n' |
    put fuzz_board picture-page.html ''

page /update/0.8.6/ver.txt | put fuzz_update ver-0.8.6 '\0\0\0\0\0\0\x10\0\0\0\0\0\0\0\x20\0'
printf '0.8.5.e\n0.8.5' | put fuzz_update ver-letters '\0\0\0\0\0\x01\0\0\xff\xff\xff\xff\xff\xff\xff\xff'
printf '../0.9\0junk\n0.8.5' | put fuzz_update ver-escape '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
: | put fuzz_update empty ''

# The shipped file up to the end of its first demo section (the whole file is slow to fuzz).
awk '/^\[DemoUtf8\]/ { exit } { print }' "$here/../plugin.ini" | put fuzz_profile plugin.ini ''
printf '[MAIN]\r\nTYPE = "Site"\r\n[Site]\r\nUrl=http://x/%%id%%/\r\n;c=1\r\nCookie_method=0x1F\r\n[site]\r\nUrl=y\r\n[\xa4\x40]\r\nColor=12.9e1\r\n' |
    put fuzz_profile small.ini ''
head -c 200 "$here/../plugin.ini" | put fuzz_profile truncated.ini ''
: | put fuzz_profile empty ''

printf '$demo\r\n,5101,5102,\r\n$other\r\n$third\r\n,1,' | put fuzz_lists history '\x00'
printf '[demo];a,b;c,12,5101;t,8,5102;[/demo]\r\n[x];;,,;[/x]\r\n[y];' | put fuzz_lists cache '\x01'
printf 'one\r\n\r\nthree\nfour' | put fuzz_lists passwords '\x02'
printf '5101\n5110\n127.0.0.1:8080\r\nhost:x\r\n:\r\n' | put fuzz_lists range-proxies '\x03'

printf '%%id%%\ndemo\nhttp://x/%%id%%/a/%%id%%%%id%%' | put fuzz_placeholders replace '\x00'
printf '@page@\n3\nhttp://127.0.0.1:8642/big5/demo/album/5101/' | put fuzz_placeholders pasted '\x00'
printf '%%book%%\n(x\nhttp://h/(%%id%%)/[%%book%%]\\' | put fuzz_placeholders template '\x80'

printf '2\r\nfirst\r\nsecond\r\n' | put fuzz_favorites info-two ''
printf '3\r\nname<>fuzz\r\nplain\r\n' | put fuzz_favorites info-short ''
printf 'fuzz\r\n[f]fuzz\r\n\r\n[f]\r\n' | put fuzz_favorites tab-session ''
get /thumbs/demo/5101.jpg | put fuzz_favorites thumbnail.jpg ''
printf '99999999999999999999999\r\n' | put fuzz_favorites huge-count ''

printf '[one]\r\nhttp://x/a;;A\r\n[taken]\r\nhttp://x/b;;B\r\n[]\r\n[two]x/c;;C\r\n[[three]]\r\n/;;\r\n' |
    put fuzz_favlist favlist.data ''
: | put fuzz_favlist empty ''
