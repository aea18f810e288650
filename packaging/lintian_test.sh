#!/bin/sh
# The package passes lintian --pedantic without an error, a warning or a hardening tag that is
# not overridden. Other informational tags are shown but let it pass.
# usage: lintian_test.sh FOLDER_WITH_THE_DEB
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed"
    exit 77
fi
set -- "$1"/*.deb
if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
    echo "wanted one package in the folder, found: $*"
    exit 1
fi
# lintian notes on its error stream that it runs as root; only its tags matter here.
tags=$(lintian --pedantic --display-info --display-experimental --show-overrides \
    --tag-display-limit 0 "$1" 2>/dev/null)
status=$?
printf '%s\n' "$tags"
if [ "$status" -ne 0 ] && [ -z "$tags" ]; then
    echo "lintian failed with status $status"
    exit 1
fi
# Overridden tags (O:) carry their reason in packaging/lintian-overrides.
bad=$(printf '%s\n' "$tags" | grep -E '^(E|W): |^[IPX]: [^ ]+ hardening-')
if [ -n "$bad" ]; then
    printf 'lintian --pedantic on %s:\n%s\n' "$1" "$bad"
    exit 1
fi
echo "lintian: no error, warning or hardening tag"
