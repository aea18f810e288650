#!/bin/sh
# Makes the Debian source package of a commit (HEAD unless named) from its release tarball, as
# a Debian maintainer does: the tarball of packaging/dist.sh as namelst_VERSION.orig.tar.gz,
# unpacked into namelst-VERSION/ with the commit's debian/ added, and dpkg-source's
# namelst_VERSION-REVISION.dsc and .debian.tar.xz beside it. Then build the packages with
#     cd OUTPUT_FOLDER/namelst-VERSION && dpkg-buildpackage -us -uc
# usage: packaging/debian_source.sh [COMMIT [OUTPUT_FOLDER]]
set -eu
commit=${1:-HEAD}
out=${2:-.}
here=$(cd "$(dirname "$0")" && pwd)
top=$(git -C "$here" rev-parse --show-toplevel)
mkdir -p "$out"
tarball=$("$here/dist.sh" "$commit" "$out")
name=$(basename "$tarball" .tar.gz)
cp "$tarball" "$out/namelst_${name#namelst-}.orig.tar.gz"
rm -rf "${out:?}/$name"
tar -xzf "$tarball" -C "$out"
# A tree has no time of its own: the files take the commit's, as the tarball's have, so that
# the same commit gives the same source package.
git -C "$top" -c tar.umask=022 archive --format=tar --prefix=debian/ "$commit:debian" |
    tar -xf - -C "$out/$name"
find "$out/$name/debian" -exec touch -h -d "@$(git -C "$top" log -1 --format=%ct "$commit")" {} +
(cd "$out" && dpkg-source --build "$name")
