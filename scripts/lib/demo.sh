# shellcheck shell=bash
# Shared by the demo scripts (source it): the release build, simulated devices started on free
# loopback ports and ended with the script, and a windowed program run on its own until its
# last screenshot.
#
# A script that sources this calls kestrune_demo_cleanup from its EXIT trap.

kestrune_demo_pids=()
# What the functions below hand back to the script.
# shellcheck disable=SC2034
kestrune_demo_urls=()
# shellcheck disable=SC2034
kestrune_demo_status=0

# kestrune_demo_build BUILD_DIR PROGRAM...: configures and builds the release tree BUILD_DIR
# when any of the programs (paths below it) is not there yet; builds their targets only.
kestrune_demo_build() {
    local build=$1
    shift
    local program missing=0 targets=()
    for program in "$@"; do
        [[ -x "$build/$program" ]] || missing=1
        targets+=("$(basename "$program")")
    done
    ((missing)) || return 0
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF \
        -DKESTRUNE_DEVELOPMENT_BUILD=ON >/dev/null
    cmake --build "$build" -j2 --target "${targets[@]}"
}

# kestrune_demo_sim NAME LOG DEVSIM OPTION...: starts the simulator DEVSIM with the options (on
# a free loopback port unless they say otherwise), its output in LOG, and waits until it serves. Sets kestrune_demo_urls
# to the addresses it listens on (a device first, then its far sides; both ends of a --cable).
# NAME is what a failure message calls it; the demo fails when it does not start.
kestrune_demo_sim() {
    local name=$1 log=$2 devsim=$3
    shift 3
    # A cable says "cable" once both its ends listen; a device is ready at its first address.
    local ready='^listening on '
    [[ " $* " == *" --cable "* ]] && ready='^cable '
    "$devsim" "$@" >"$log" 2>&1 &
    kestrune_demo_pids+=($!)
    for _ in $(seq 100); do
        grep -q "$ready" "$log" && break
        sleep 0.05
    done
    mapfile -t kestrune_demo_urls < <(sed -n 's/^listening on \([^ ]*\).*$/\1/p' "$log")
    if ! grep -q "$ready" "$log" || ((${#kestrune_demo_urls[@]} == 0)); then
        echo "$(basename "$0" .sh): $name did not start" >&2
        cat "$log" >&2
        exit 1
    fi
}

# kestrune_demo_home WORK: gives the programs started from now on throw-away folders below WORK
# for their configuration (the profiles live in $XDG_CONFIG_HOME/Fernshade, made here), data
# and run time.
kestrune_demo_home() {
    export XDG_CONFIG_HOME="$1/config"
    export XDG_DATA_HOME="$1/data"
    export XDG_RUNTIME_DIR="$1/runtime"
    mkdir -p "$XDG_CONFIG_HOME/Fernshade" "$XDG_DATA_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# kestrune_demo_cleanup: ends every simulator the script started.
kestrune_demo_cleanup() {
    local pid
    for pid in "${kestrune_demo_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    kestrune_demo_pids=()
}

# kestrune_demo_run_window NAME LOG LAST_SHOT GRACE PROGRAM...: runs a windowed program (under
# Xvfb when there is no display, for 120 s at most), its output in LOG, until it has saved
# LAST_SHOT; from then on it has GRACE tenths of a second to end by itself. Sets
# kestrune_demo_status to its exit status; the demo fails when it is still running then.
kestrune_demo_run_window() {
    local name=$1 log=$2 last_shot=$3 grace=$4
    shift 4
    local run=(timeout 120 "$@")
    if [[ -z "${DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
        run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
    fi
    "${run[@]}" >"$log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null && [[ ! -s "$last_shot" ]]; do
        sleep 0.1
    done
    for _ in $(seq "$grace"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "$(basename "$0" .sh): $name was still running $((grace / 10)) s after Exit" >&2
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        exit 1
    fi
    kestrune_demo_status=0
    # shellcheck disable=SC2034
    wait "$pid" || kestrune_demo_status=$?
}
