#!/usr/bin/env bash
# The bash completion offers the index files of the current folder, without extension.
# usage: completion_test.sh COMPLETION_FILE
set -u
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch sample.idx DATA.IDX Mixed.Idx 'my list.idx' sample2.idx a.b.idx notes.txt .hidden.idx idx
mkdir folder.idx
# shellcheck source=/dev/null
source "$completion"

failures=0
# check NOTE WORD_INDEX WORDS... -- EXPECTED...
check() {
    local note=$1 cword=$2
    shift 2
    local -a words=() expected=()
    while (($#)) && [[ $1 != -- ]]; do words+=("$1"); shift; done
    shift
    expected=("$@")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$cword
    _namelst
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
    if [[ $got != "$want" ]]; then
        printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$note" "${want//$'\n'/ | }" \
            "${got//$'\n'/ | }"
        failures=$((failures + 1))
    fi
}

check "an empty word offers every index" 1 namelst '' -- \
    sample DATA Mixed 'my\ list' sample2
check "a prefix narrows the choice" 1 namelst sam -- sample sample2
check "letter case does not matter" 1 namelst da -- DATA
check "an upper-case prefix finds a lower-case file" 1 namelst MY -- 'my\ list'
check "an escaped blank is part of the word" 1 namelst 'my\ l' -- 'my\ list'
check "an opening quote is not part of the word" 1 namelst "'my" -- 'my\ list'
check "no index matches" 1 namelst zz --
check "only the first word is completed" 2 namelst sample '' --

shopt -s failglob
cd folder.idx || exit 1
check "an empty folder gives nothing, even with failglob" 1 namelst '' --
shopt -p failglob | grep -q -- '-s failglob' || { echo "FAIL failglob was not restored"; failures=$((failures + 1)); }

if ((failures)); then
    exit 1
fi
echo "completion: all cases pass"
