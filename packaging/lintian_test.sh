#!/bin/sh
# lintian --pedantic with the informational and experimental tags passes the packages without a
# single tag that is not overridden: errors and warnings are mended, and so is every other tag,
# or it is overridden in debian/ with its reason.
# usage: lintian_test.sh FOLDER_WITH_ONE_DEB | FILE... (.deb, .dsc, .changes)
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed"
    exit 77
fi
if [ "$#" -eq 1 ] && [ -d "$1" ]; then
    set -- "$1"/*.deb
    if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
        echo "wanted one package in the folder, found: $*"
        exit 1
    fi
fi
# lintian notes on its error stream that it runs as root; only its tags matter here.
tags=$(lintian --pedantic --display-info --display-experimental --show-overrides \
    --tag-display-limit 0 "$@" 2>/dev/null)
status=$?
printf '%s\n' "$tags"
if [ "$status" -ne 0 ] && [ -z "$tags" ]; then
    echo "lintian failed with status $status"
    exit 1
fi
# Overridden tags (O:) carry their reason in debian/*lintian-overrides.
bad=$(printf '%s\n' "$tags" | grep -E '^[EWIPXC]: ')
if [ -n "$bad" ]; then
    printf 'lintian --pedantic on %s:\n%s\n' "$*" "$bad"
    exit 1
fi
echo "lintian: no tag that is not overridden"
