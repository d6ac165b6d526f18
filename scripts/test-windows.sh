#!/usr/bin/env bash
# The Windows build under Wine: builds it (scripts/build-windows.sh), runs every core test
# program of the Windows test set as a Windows program, then has kestrune.exe ping and info the
# Linux kestrune-devsim over RFC 2217 and over COM5, which Wine maps to one end of a socat
# pseudo-terminal pair whose other end is the simulator's own pseudo-terminal (--pty).
# Without Wine or the cross-compiler it says so in one line and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "test-windows: Windows tests skipped: the mingw-w64 cross-compiler" \
        "(x86_64-w64-mingw32-g++-posix) is not installed"
    exit 0
fi
wine=""
for candidate in wine64 wine /usr/lib/wine/wine64; do
    if command -v "$candidate" >/dev/null; then
        wine=$(command -v "$candidate")
        break
    fi
done
if [[ -z $wine ]] || ! command -v wineserver >/dev/null; then
    echo "test-windows: Windows tests skipped: Wine (wine64) is not installed"
    exit 0
fi
if ! command -v socat >/dev/null; then
    echo "test-windows: Windows tests skipped: socat is not installed"
    exit 0
fi

started=$SECONDS
scripts/build-windows.sh
win=build/windows

# The Linux simulator, from the Linux build tree (scripts/test.sh's), built when missing.
linux=${KESTRUNE_LINUX_BUILD:-build/test}
if [[ ! -f $linux/CMakeCache.txt ]]; then
    cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DKESTRUNE_SANITIZE=ON -DKESTRUNE_WERROR=ON
fi
cmake --build "$linux" -j2 --target kestrune-devsim
devsim=$linux/sim/kestrune-devsim

export WINEPREFIX=$PWD/$win/wineprefix
export WINEDEBUG=-all
# No downloads of Wine's .NET and HTML engines: nothing here needs them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$wine" wineboot --init >/dev/null 2>&1
fi
# One Wine server for every program below; it ends with the script.
# (A server that wineboot left running may already hold the prefix: that one serves as well.)
wineserver -p >/dev/null 2>&1 || true
scratch=$(mktemp -d)
devsim_pid=""
socat_pid=""
echo_pid=""
cleanup() {
    [[ -n $devsim_pid ]] && kill "$devsim_pid" 2>/dev/null || true
    [[ -n $socat_pid ]] && kill "$socat_pid" 2>/dev/null || true
    [[ -n $echo_pid ]] && kill "$echo_pid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "test-windows: FAILED: $*"
    failures=$((failures + 1))
}

# Waits until the symbolic link $1 is there and maps COM port $2 to the terminal it names.
map_com_port() {
    for _ in $(seq 50); do
        [[ -e $1 ]] && break
        sleep 0.1
    done
    [[ -e $1 ]] || return 1
    ln -sfn "$(readlink -f "$1")" "$WINEPREFIX/dosdevices/$2"
}

# 1. The core tests as Windows programs, one program at a time, each as a whole. The Windows
#    serial port's tests get COM6, a pseudo-terminal whose far side echoes every byte.
socat pty,raw,echo=0,link="$scratch/com6" exec:cat &
echo_pid=$!
map_com_port "$scratch/com6" com6 || fail "socat made no echo terminal"
export KESTRUNE_TEST_ECHO_PORT=COM6
programs=0
passed=0
# Runs test program $1 under Wine, its output in $2; sets status to its exit status.
run_test_program() {
    status=0
    timeout 600 "$wine" "$1" --gtest_brief=1 >"$2" 2>&1 || status=$?
}
while IFS= read -r exe; do
    [[ -z $exe ]] && continue
    programs=$((programs + 1))
    log=$scratch/$(basename "$exe").log
    run_test_program "$exe" "$log"
    if [[ $status -ne 0 ]] && ! grep -q '^Running main()' "$log"; then
        # Wine failed to start the program: none of its tests ran, so it is started again.
        echo "test-windows: $(basename "$exe") did not start under Wine (exit status" \
            "$status); starting it again"
        run_test_program "$exe" "$log"
    fi
    if [[ $status -eq 0 ]]; then
        count=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
        passed=$((passed + ${count:-0}))
        echo "test-windows: $(basename "$exe"): ${count:-0} tests passed"
    else
        cat "$log"
        fail "$(basename "$exe") (exit status $status)"
    fi
done <"$win/windows-tests.txt"
echo "test-windows: $passed tests in $programs programs passed under Wine"

# Starts the Linux simulator with the given options; sets devsim_pid and url.
start_devsim() {
    "$devsim" "$@" >"$scratch/devsim.out" 2>&1 &
    devsim_pid=$!
    url=""
    for _ in $(seq 100); do
        url=$(sed -n 's/^listening on \(rfc2217:\/\/[^ ]*\)$/\1/p' "$scratch/devsim.out" | head -1)
        [[ -n $url ]] && return 0
        sleep 0.1
    done
    cat "$scratch/devsim.out"
    return 1
}

# Runs kestrune.exe with the given arguments; the output must contain the expected text.
check_cli() {
    local expect=$1
    shift
    local out
    if out=$(timeout 120 "$wine" "$win/cli/kestrune.exe" "$@" 2>&1) &&
        grep -q -- "$expect" <<<"$out"; then
        echo "test-windows: kestrune.exe $*: ok"
    else
        echo "$out"
        fail "kestrune.exe $*"
    fi
}

# 2. kestrune.exe against the Linux simulator over RFC 2217 (loopback, ephemeral port).
if start_devsim --listen 127.0.0.1:0; then
    check_cli '^ok' ping --port "$url"
    check_cli 'Family' info --port "$url"
else
    fail "kestrune-devsim did not start"
fi
kill "$devsim_pid" 2>/dev/null || true
wait "$devsim_pid" 2>/dev/null || true
devsim_pid=""

# 3. The same over COM5: Wine maps it to one end of a socat pair; the other end is joined to the
#    simulator's pseudo-terminal.
if start_devsim --listen 127.0.0.1:0 --pty "$scratch/devsim-pty"; then
    socat pty,raw,echo=0,link="$scratch/com5" "$scratch/devsim-pty",raw,echo=0 &
    socat_pid=$!
    map_com_port "$scratch/com5" com5 || fail "socat made no terminal for COM5"
    check_cli '^ok' ping --port COM5
    check_cli 'Family' info --port COM5
else
    fail "kestrune-devsim --pty did not start"
fi

echo "test-windows: done in $((SECONDS - started)) s"
if ((failures > 0)); then
    echo "test-windows: $failures failures"
    exit 1
fi
