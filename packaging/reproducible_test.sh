#!/bin/sh
# The same commit built twice, in two folders of different depth and with other settings of the
# builder's (umask, time zone, locale, the time of day), gives byte-identical Debian packages by
# both routes: the source package (packaging/debian_source.sh, then dpkg-buildpackage without
# the tests, which change nothing that is built) and CPack from the same tree (RelWithDebInfo,
# the build whose binary carries debug information, without SOURCE_DATE_EPOCH set). Then the
# CPack package's file times must be the change log's.
# Builds as USER when given (as root: the ordinary user that builds packages).
# usage: packaging/reproducible_test.sh [COMMIT [USER]]
set -eu
commit=${1:-HEAD}
user=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

as_user() {
    if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

work=$(mktemp -d /tmp/namelst-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
first=$work/a
second=$work/another/deeper/folder/b
for place in "$first" "$second"; do
    mkdir -p "$place"
    sh "$here/debian_source.sh" "$commit" "$place" >"$place.log" 2>&1 || {
        cat "$place.log"
        exit 1
    }
done
name=$(cd "$first" && ls -d namelst-*/ | sed 's,/$,,')
for place in "$first" "$second"; do
    cp -a "$place/$name" "$place/cpack"
done
[ -z "$user" ] || chown -R "$user": "$work"

# build PLACE UMASK TZ LOCALE
build() {
    as_user sh -euc '
        cd "$1/$2" && umask "$3"
        export TZ="$4" LC_ALL="$5" DEB_BUILD_OPTIONS="nocheck parallel=$6"
        dpkg-buildpackage -us -uc -b >"$1/dpkg.log" 2>&1 || { cat "$1/dpkg.log"; exit 1; }
        cd "$1/cpack"
        unset SOURCE_DATE_EPOCH
        { cmake -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF &&
          cmake --build build -j "$6" && (cd build && cpack -G DEB); } >"$1/cpack.log" 2>&1 ||
            { cat "$1/cpack.log"; exit 1; }
    ' build "$1" "$name" "$2" "$3" "$4" "$jobs"
}
build "$first" 022 UTC C.UTF-8
build "$second" 002 JST-9 C

failed=0
compare() {
    if [ ! -f "$first/$1" ] || [ ! -f "$second/$1" ]; then
        echo "FAIL $1: not built in both folders"
        failed=1
    elif cmp -s "$first/$1" "$second/$1"; then
        echo "same bytes: $1"
    else
        echo "FAIL $1 differs between $first and $second:"
        for place in "$first" "$second"; do
            dpkg-deb -c "$place/$1" >"$place/$(basename "$1").list"
        done
        diff "$first/$(basename "$1").list" "$second/$(basename "$1").list" &&
            echo "(the same files: diffoscope shows what differs inside)"
        failed=1
    fi
}
debs=$(cd "$first" && ls ./*.deb cpack/build/*.deb)
for deb in $debs; do
    compare "$deb"
done
# Every file of the CPack package has the newest change log entry's time.
stamp=$(dpkg-parsechangelog -l "$first/$name/debian/changelog" -STimestamp)
want=$(date -u -d "@$stamp" '+%Y-%m-%d %H:%M')
times=$(dpkg-deb --fsys-tarfile "$first"/cpack/build/*.deb | tar -tv --utc | awk '{print $4, $5}' |
    sort -u)
if [ "$times" != "$want" ]; then
    echo "FAIL the CPack package's file times are $times, the change log's $want"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "reproducible: $(echo "$debs" | wc -w) packages, file times $want"
exit "$failed"
