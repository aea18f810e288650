#!/bin/sh
# The man page renders without a single warning from man and its formatter.
# usage: man_page_test.sh PAGE
page=$1
if ! command -v man >/dev/null 2>&1; then
    echo "man is not installed"
    exit 77
fi
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
    printf 'man --warnings -l %s (status %s):\n%s\n' "$page" "$status" "$warnings"
    exit 1
fi
echo "the man page renders cleanly"
