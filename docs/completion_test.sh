#!/usr/bin/env bash
# The bash completion offers the folders and the index files (without extension) whose names
# namelst accepts, in the current folder or the folder typed so far.
# usage: completion_test.sh COMPLETION_FILE
set -u
completion=$(realpath "$1")
# No period in the path, so that absolute names below are ones the program accepts.
work=$(mktemp -d /tmp/nlcXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch sample.idx DATA.IDX Mixed.Idx 'my list.idx' sample2.idx a.b.idx notes.txt .hidden.idx idx \
    eightchr.idx ninechars.idx 'a+b.idx' 'semi;co.idx' 'br[ck.idx' 'wild*.idx' 'back\sl.idx' \
    $'tab\tx.idx' ' lead.idx' 'trail .idx' 'x=y.idx' ./-x.idx ./--h.idx
mkdir folder.idx sub sub/deeper Case case UP Up up longfolder empty
touch sub/inner.idx sub/Other.IDX sub/toolongname.idx sub/deeper/deep.idx Case/upper.idx \
    case/lower.idx UP/caps.idx Up/mixed.idx up/lower.idx longfolder/hidden.idx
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

check "an empty word offers every acceptable index and folder" 1 namelst '' -- \
    sample DATA Mixed 'my\ list' sample2 eightchr -x --h sub/ Case/ case/ UP/ Up/ up/ empty/
check "a prefix narrows the choice" 1 namelst sam -- sample sample2
check "letter case does not matter" 1 namelst da -- DATA
check "an upper-case prefix finds a lower-case file" 1 namelst MY -- 'my\ list'
check "an escaped blank is part of the word" 1 namelst 'my\ l' -- 'my\ list'
check "an opening quote is not part of the word" 1 namelst "'my" -- 'my\ list'
check "no index matches" 1 namelst zz --
check "only the first word is completed" 2 namelst sample '' --
check "eight characters are the most a base name has" 1 namelst ei -- eightchr
check "nine characters are refused by the program" 1 namelst nine --
check "characters the program refuses in a name" 1 namelst a --
check "a leading or trailing blank is trimmed away by the program" 1 namelst t --
check "inside a folder" 1 namelst sub/ -- sub/inner sub/Other sub/deeper/
check "inside a folder, with a prefix" 1 namelst sub/in -- sub/inner
check "a folder typed in another case is found, and kept as typed" 1 namelst SUB/ -- \
    SUB/inner SUB/Other SUB/deeper/
check "two folders deep" 1 namelst sub/deeper/ -- sub/deeper/deep
check "a folder in capitals wins over another spelling" 1 namelst up/ -- up/caps
check "else the first in byte order, whatever the case typed" 1 namelst case/ -- case/upper
check "a folder the program would refuse gives nothing" 1 namelst longfolder/ --
check "a missing folder gives nothing" 1 namelst nosuch/ --
check "an absolute folder" 1 namelst "$work/sub/i" -- "$work/sub/inner"
check "an empty folder" 1 namelst empty/ --
check "a dash offers the options and the names that begin with it" 1 namelst - -- \
    --help --version -x --h
check "an option by its beginning" 1 namelst --v -- --version
check "the options only in their own spelling" 1 namelst --H -- --h
check "the options are no folder's content" 1 namelst sub/- --

shopt -s failglob
cd folder.idx || exit 1
check "an empty folder gives nothing, even with failglob" 1 namelst '' --
shopt -p failglob | grep -q -- '-s failglob' || { echo "FAIL failglob was not restored"; failures=$((failures + 1)); }

if ((failures)); then
    exit 1
fi
echo "completion: all cases pass"
