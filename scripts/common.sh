# Shared set-up steps for the Quick start commands: install what is missing, configure, build.
# Sourced, not run. Every step is skipped when it is already done.

# Debian packages the build and the tests need; ccache keeps compiled objects between builds
# (cmake/CompilerCache.cmake); strace makes the system calls of a case's `fail` fail (Linux);
# util-linux's setpriv makes a case's modes bind a tool the superuser runs (Linux); RE2 matches
# expected text's patterns in linear time (found with pkg-config).
VANTLE_PACKAGES=(cmake ninja-build g++ googletest patch nlohmann-json3-dev libcli11-dev libdtl-dev
                 libexpat1-dev libtomlplusplus-dev ccache lld strace util-linux libre2-dev
                 pkg-config)

project_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# How many build jobs run at once: JOBS, else one a core.
parallel_jobs() {
    local jobs=${JOBS:-$(nproc)}
    if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "JOBS must be a whole number above 0, got '$jobs'" >&2
        return 2
    fi
    echo "$jobs"
}

# How many debug-build tests run at once: JOBS, else two a core. Such a test mostly waits on
# the processes it starts (the dev preset's tests take 138 s of CPU: 128 s of wall time at one
# a core on 2 cores, 79 s at two). The sanitizer presets' tests keep one a core.
test_jobs() {
    if [ -n "${JOBS:-}" ]; then
        parallel_jobs
    else
        echo $((2 * $(nproc)))
    fi
}

# Each tool run of golden_live may take this long (seconds) unless GOLDEN_LIVE_TIMEOUT says
# otherwise; set to the empty string, there is no limit.
export GOLDEN_LIVE_TIMEOUT=${GOLDEN_LIVE_TIMEOUT-60}

# Installs the packages that dpkg does not report as installed. Root installs them itself;
# anyone else is told the one command to run.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with:  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "Installing from Debian's archive: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Runs a build command; when VANTLE_BUILD_TIMES names a file, appends "<label> <seconds>" to it
# (.ci/run's table of build and test times reads it).
timed_build() {
    local label=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    [ -n "${VANTLE_BUILD_TIMES:-}" ] && echo "$label $((SECONDS - start))" >>"$VANTLE_BUILD_TIMES"
    return "$status"
}

# Configures (once) and builds a preset with parallel_jobs jobs: the targets named after the
# preset and what they need, else every target. Says on stderr what it builds before it starts.
# CI turns warnings into errors.
build_preset() {
    local preset=$1 root
    shift
    root=$(project_root)
    local extra=()
    [ "${CI:-}" = "true" ] && extra+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
    if [ ! -f "$root/build/$preset/build.ninja" ] || [ ${#extra[@]} -gt 0 ]; then
        timed_build "$preset" cmake --preset "$preset" -S "$root" "${extra[@]}" >/dev/null
    fi
    local jobs targets=()
    jobs=$(parallel_jobs)
    if [ $# -gt 0 ]; then
        targets=(--target "$@")
        echo "Building $* of preset $preset, and what they need ($jobs jobs)" >&2
    else
        echo "Building every target of preset $preset ($jobs jobs)" >&2
    fi
    timed_build "$preset" cmake --build "$root/build/$preset" --parallel "$jobs" "${targets[@]}"
}

# Unpacks Debian's source package $1 (with Debian's patches; apt-get source checks it against
# the archive's signed index) into the folder $2, once. Where apt has no source lists yet, root
# adds them beside its binary ones (/etc/apt/sources.list.d/debian-sources.sources, the same
# archive and suites); anyone else is told what to add.
unpack_debian_source() {
    local package=$1 into=$2 work
    [ -f "$into/.unpacked" ] && return 0
    ensure_packages dpkg-dev
    if ! apt-get source --print-uris "$package" >/dev/null 2>&1; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "apt has no source lists: add 'Types: deb-src' entries for Debian's archive, then run apt-get update" >&2
            return 1
        fi
        echo "Adding Debian's source lists to apt (for the source of $package)" >&2
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                >/etc/apt/sources.list.d/debian-sources.sources
        else
            sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-sources.list
        fi
        apt-get update -qq
    fi
    work=$(mktemp -d)
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1) || {
        rm -rf "$work"
        echo "cannot fetch Debian's source package $package" >&2
        return 1
    }
    rm -rf "$into"
    mkdir -p "$(dirname "$into")"
    mv "$work/$(cd "$work" && ls -d "$package"-*/ | head -1)" "$into"
    rm -rf "$work"
    touch "$into/.unpacked"
}
