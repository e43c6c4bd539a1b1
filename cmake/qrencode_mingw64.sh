#!/usr/bin/env bash
# Builds a static libqrencode for x86_64-w64-mingw32 from Debian's own source package (the same
# library the Linux build links) and installs it into a cache outside the clone, keyed by the
# source version. Prints the install prefix.
#   usage: qrencode_mingw64.sh [cache-root]   (default /var/cache/kinetrope)
set -euo pipefail
cache_root=${1:-/var/cache/kinetrope}
# shellcheck source=cmake/debian_source.sh
source "$(dirname "$0")/debian_source.sh"
reuse_cached_build_or_lock "${cache_root}" qrencode-mingw64 lib/libqrencode.a
ensure_deb_src

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
cd "${work}"
# Debian patches only the packaging: the upstream tarball is the library.
version=$(download_debian_source qrencode upstream-enough)
upstream=${version%-*}
mkdir src
tar -xf qrencode_*.orig.tar.* -C src --strip-components=1
cd src
# The library alone, without its command-line tool and the PNG it needs: a handful of C files.
IFS=. read -r major minor micro <<<"${upstream}"
mkdir -p "${work}/stage/lib" "${work}/stage/include"
for source in bitstream mask mmask mqrspec qrencode qrinput qrspec rsecc split; do
    x86_64-w64-mingw32-gcc -O2 -DSTATIC_IN_RELEASE=static -DMAJOR_VERSION="${major}" \
        -DMINOR_VERSION="${minor}" -DMICRO_VERSION="${micro}" -DVERSION="\"${upstream}\"" \
        -c "${source}.c" -o "${source}.o" >&2
done
x86_64-w64-mingw32-ar rcs "${work}/stage/lib/libqrencode.a" ./*.o
cp qrencode.h "${work}/stage/include/"
# Moved in whole: a broken build leaves no half cache.
prefix="${cache_root}/qrencode-mingw64-${version}"
rm -rf "${prefix}"
mv "${work}/stage" "${prefix}"
echo "${prefix}"
