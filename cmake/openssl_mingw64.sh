#!/usr/bin/env bash
# Builds static OpenSSL libraries for x86_64-w64-mingw32 from Debian's own source package (the
# same OpenSSL the Linux build links) and installs them into a cache outside the clone, keyed by
# the source version, so later configures on this machine reuse them. Prints the install prefix.
#   usage: openssl_mingw64.sh [cache-root]   (default /var/cache/kinetrope)
set -euo pipefail
cache_root=${1:-/var/cache/kinetrope}
# shellcheck source=cmake/debian_source.sh
source "$(dirname "$0")/debian_source.sh"
reuse_cached_build_or_lock "${cache_root}" openssl-mingw64 lib/libssl.a
ensure_deb_src

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
cd "${work}"
version=$(download_debian_source openssl)
prefix="${cache_root}/openssl-mingw64-${version}"
dpkg-source -x openssl_*.dsc src >&2
cd src
./Configure mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
    --prefix="${prefix}" --libdir=lib >&2
make -j "$(nproc)" build_libs >&2
# Installed beside the cache first and moved in whole: a broken build leaves no half cache.
make install_dev DESTDIR="${work}/stage" >&2
rm -rf "${prefix}"
mv "${work}/stage${prefix}" "${prefix}"
echo "${prefix}"
