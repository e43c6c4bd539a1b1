# Sourced by the cross-build scripts: Debian's own source packages, downloaded into the current
# directory.

# Any build in the cache is reused, the newest first: mirrors change the source versions they
# serve, and one build per machine is enough. Prints the newest directory $1/$2-* that holds the
# file $3.
newest_cached_build() {
    local dir
    dir=$(find "$1" -maxdepth 1 -name "$2-*" -type d 2>/dev/null | sort -V -r |
        while read -r d; do [[ -f "${d}/$3" ]] && echo "${d}" && break; done)
    [[ -n "${dir}" ]] && echo "${dir}"
}

# Prints the newest cached build $1/$2-* holding the file $3 and ends the script when there is
# one. Otherwise takes the cache's lock for that build (another configure may be making it) and
# looks again once it has it; the caller then builds.
reuse_cached_build_or_lock() {
    newest_cached_build "$1" "$2" "$3" && exit 0
    mkdir -p "$1"
    exec 9>"$1/$2.lock"
    flock 9
    newest_cached_build "$1" "$2" "$3" && exit 0
    return 0
}

# A deb-src entry with the URIs and suites of the machine's Debian entries, unless one exists.
ensure_deb_src() {
    grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/ &&
        return 0
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >/etc/apt/sources.list.d/kinetrope-deb-src.sources
    else
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list \
            >/etc/apt/sources.list.d/kinetrope-deb-src.list
    fi
    apt-get update -q >&2
}

# Downloads the newest source version of package $1 that the mirror serves and prints it. A
# mirror may list a version whose files it no longer serves; the next one will do. With $2 set,
# a download that fails but leaves the upstream tarball is enough (the caller needs no Debian
# patches).
download_debian_source() {
    local package=$1 upstream_enough=${2:-} candidate
    for candidate in $(apt-cache showsrc "${package}" | sed -n 's/^Version: //p' | sort -V -r -u); do
        if apt-get source -q --download-only "${package}=${candidate}" >&2 ||
            { [[ -n "${upstream_enough}" ]] && compgen -G "${package}_*.orig.tar.*" >/dev/null; }; then
            echo "${candidate}"
            return 0
        fi
        rm -f "${package}"_*
    done
    echo "no ${package} source package could be downloaded" >&2
    return 1
}
