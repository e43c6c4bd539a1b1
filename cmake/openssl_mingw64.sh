#!/usr/bin/env bash
# Builds static OpenSSL libraries for x86_64-w64-mingw32 from Debian's own source package (the
# same OpenSSL the Linux build links) and installs them into a cache outside the clone, keyed by
# the source version, so later configures on this machine reuse them. Prints the install prefix.
#   usage: openssl_mingw64.sh [cache-root]   (default /var/cache/kinetrope)
set -euo pipefail
cache_root=${1:-/var/cache/kinetrope}
built() { [[ -f "$1/lib/libssl.a" && -f "$1/lib/libcrypto.a" ]]; }
# Any build in the cache is reused, the newest first: mirrors change the source versions they
# serve, and one build per machine is enough.
cached() {
    local dir
    dir=$(find "${cache_root}" -maxdepth 1 -name 'openssl-mingw64-*' -type d 2>/dev/null |
        sort -V -r | while read -r d; do built "$d" && echo "$d" && break; done)
    [[ -n "${dir}" ]] && echo "${dir}"
}
if cached; then exit 0; fi
mkdir -p "${cache_root}"
exec 9>"${cache_root}/openssl-mingw64.lock"
flock 9
if cached; then exit 0; fi

# A deb-src entry with the URIs and suites of the machine's Debian entries, unless one exists.
if ! grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >/etc/apt/sources.list.d/kinetrope-deb-src.sources
    else
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list \
            >/etc/apt/sources.list.d/kinetrope-deb-src.list
    fi
    apt-get update -q >&2
fi

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
cd "${work}"
# A mirror may list a source version whose files it no longer serves; the next one will do.
version=""
for candidate in $(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -V -r -u); do
    if apt-get source -q --download-only "openssl=${candidate}" >&2; then
        version=${candidate}
        break
    fi
    rm -f openssl_*
done
[[ -n "${version}" ]] || { echo "no openssl source package could be downloaded" >&2; exit 1; }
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
