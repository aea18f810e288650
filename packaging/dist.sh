#!/bin/sh
# Makes the release tarball namelst-VERSION.tar.gz of a commit (HEAD unless named; a tag such
# as v1.0.0 names one): the files git holds at that commit under the folder namelst-VERSION/,
# with the commit's own time as every file's time and fixed modes, so that the same commit
# always gives the same bytes. VERSION is the project's version at that commit.
# usage: packaging/dist.sh [COMMIT [OUTPUT_FOLDER]]
set -eu
commit=${1:-HEAD}
out=${2:-.}
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
id=$(git -C "$top" rev-parse --verify --quiet "$commit^{commit}") || {
    echo "dist.sh: no commit $commit" >&2
    exit 1
}
version=$(git -C "$top" show "$id:CMakeLists.txt" |
    sed -n 's/^project(namelst VERSION \([0-9][0-9.]*\)[ )].*/\1/p')
if [ -z "$version" ]; then
    echo "dist.sh: no project version in CMakeLists.txt at $commit" >&2
    exit 1
fi
if [ "$commit" = HEAD ] && [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
    echo "dist.sh: note: changes not committed are not in the tarball" >&2
fi
name=namelst-$version
# The user's own settings must not reach the bytes: modes 644 and 755 (tar.umask), line ends
# as committed (core.autocrlf, core.eol).
git -C "$top" -c tar.umask=022 -c core.autocrlf=false -c core.eol=lf \
    archive --format=tar --prefix="$name/" "$id" | gzip -9 -n >"$out/$name.tar.gz.part"
mv "$out/$name.tar.gz.part" "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
