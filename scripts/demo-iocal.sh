#!/usr/bin/env bash
# Shows the calibration program KestruneIoCal reaching a simulated wireless I/O client.
#
#   scripts/demo-iocal.sh [BUILD_DIR]
#
# Starts kestrune-devsim with a family 3 device on a free loopback port, gives KestruneIoCal a
# throw-away profile whose "Port" names that device, starts the program (under Xvfb when there
# is no display), waits until its first Connect has ended and the analog input page has been
# read, saves a screenshot of the main window and prints its path. The program then leaves as
# by Exit (the break ends the pass-through) and must end by itself within 3 seconds.
# BUILD_DIR defaults to build/release and is configured and built when the two programs are
# not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
iocal="$build/iocal/KestruneIoCal"
devsim="$build/sim/kestrune-devsim"
if [[ ! -x "$iocal" || ! -x "$devsim" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF \
        -DKESTRUNE_DEVELOPMENT_BUILD=ON >/dev/null
    cmake --build "$build" -j2 --target KestruneIoCal kestrune-devsim
fi

shots="$PWD/build/demo"
mkdir -p "$shots"
screenshot="$shots/iocal-connected.png"
rm -f "$screenshot"

work=$(mktemp -d)
cleanup() {
    if [[ -n "${sim_pid:-}" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$devsim" --family 3 --listen 127.0.0.1:0 >"$work/devsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$work/devsim.log" && break
    sleep 0.05
done
port=$(sed -n 's/^listening on //p' "$work/devsim.log" | head -n 1)
[[ -n "$port" ]] || { echo "demo-iocal: the simulated device did not start" >&2; cat "$work/devsim.log" >&2; exit 1; }
echo "== a simulated wireless I/O client listens on $port"

# The program's profile lives in $XDG_CONFIG_HOME/Fernshade; this one is thrown away at the end.
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_CONFIG_HOME/Fernshade"
cat >"$XDG_CONFIG_HOME/Fernshade/KestruneIoCal.conf" <<CONF
[Communication]
Port=$port
AutoPort=0
CommParams="3,1,0,0,1,1,500,1000"
CONF
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

echo "== starting KestruneIoCal on it; it connects by itself"
export KESTRUNEIOCAL_SCREENSHOT="$screenshot"
run=(timeout 120 "$iocal")
if [[ -z "${DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
status=0
"${run[@]}" >"$work/iocal.log" 2>&1 &
iocal_pid=$!
while kill -0 "$iocal_pid" 2>/dev/null && [[ ! -s "$screenshot" ]]; do
    sleep 0.1
done
for _ in $(seq 30); do
    kill -0 "$iocal_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$iocal_pid" 2>/dev/null; then
    echo "demo-iocal: KestruneIoCal was still running 3 s after Exit" >&2
    kill "$iocal_pid" 2>/dev/null || true
    wait "$iocal_pid" 2>/dev/null || true
    exit 1
fi
wait "$iocal_pid" || status=$?
if [[ ! -s "$screenshot" ]]; then
    echo "demo-iocal: KestruneIoCal saved no screenshot (exit status $status)" >&2
    cat "$work/iocal.log" >&2
    exit 1
fi
if ((status != 0)); then
    echo "demo-iocal: KestruneIoCal did not reach the simulated device; see the screenshot" >&2
fi
echo "== the main window once connected:"
echo "$screenshot"
exit "$status"
