# Shared set-up steps for the Quick start commands: install what is missing, configure, build.
# Sourced, not run. Every step is skipped when it is already done.

# Debian packages the build and the tests need; ccache keeps compiled objects between builds
# (cmake/CompilerCache.cmake); strace makes the system calls of a case's `fail` fail (Linux);
# util-linux's setpriv makes a case's modes bind a tool the superuser runs (Linux).
VANTLE_PACKAGES=(cmake ninja-build g++ googletest patch nlohmann-json3-dev libcli11-dev libdtl-dev
                 libexpat1-dev libtomlplusplus-dev ccache lld strace util-linux)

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
