#!/bin/sh
# The build's reading of debian/changelog's newest signature (packaging/release_facts.cmake)
# gives the same SOURCE_DATE_EPOCH as dpkg-parsechangelog, for dates on either side of a leap
# day and of a year's end and with offsets from UTC both ways.
# usage: changelog_epoch_test.sh SOURCE_FOLDER
if ! command -v dpkg-parsechangelog >/dev/null 2>&1; then
    echo "dpkg-parsechangelog is not installed"
    exit 77
fi
source=$(cd "$1" && pwd)
version=$(sed -n 's/^project(namelst VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$source/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debian"
cp "$source/NEWS.md" "$work/"
cat >"$work/read.cmake" <<EOT
set(PROJECT_SOURCE_DIR "$work")
set(PROJECT_VERSION "$version")
include("$source/packaging/release_facts.cmake")
message("\${NAMELST_CHANGELOG_EPOCH}")
EOT
failures=0
for date in "Fri, 25 Dec 2026 12:00:00 +0000" "Thu, 1 Jan 1970 00:00:00 +0000" \
    "Thu, 29 Feb 2024 23:59:59 -0130" "Fri, 01 Mar 2024 00:00:01 +0530" \
    "Tue, 28 Feb 2100 12:00:00 +1400" "Wed, 01 Mar 2000 08:00:00 -1200" \
    "Sun, 31 Dec 2023 23:30:00 -0045" "Mon, 1 Jan 2024 00:15:00 +0100"; do
    printf 'namelst (%s-1) unstable; urgency=medium\n\n  * An entry.\n\n -- A B <a@b.example>  %s\n' \
        "$version" "$date" >"$work/debian/changelog"
    got=$(cmake -P "$work/read.cmake" 2>&1)
    want=$(dpkg-parsechangelog -l "$work/debian/changelog" -STimestamp)
    if [ "$got" != "$want" ]; then
        echo "FAIL $date: the build reads $got, dpkg-parsechangelog $want"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "the change log's time: as dpkg-parsechangelog reads it, for every date"
