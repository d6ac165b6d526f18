#!/usr/bin/env bash
# Shows the configuration utility VARNEX finding a simulated device by itself.
#
#   scripts/demo-gui.sh [BUILD_DIR [FAMILY]]
#
# Starts kestrune-devsim with a device of product FAMILY (default 3, the wireless I/O client)
# on a free loopback port,
# gives VARNEX a throw-away profile whose "Port" names that device, starts VARNEX (under Xvfb
# when there is no display), waits until its first connection search has ended, saves a
# screenshot of the main window (its System Config tab shows the device's family page with the
# routing picture) and prints its path. Then the System Config tab writes the values it read
# and is saved with its confirmation ("-sysconfig-written"), the Radio Config tab reads the
# device and writes it back ("-radio", "-radio-written") and the Network View, PC Port and Test
# tabs are saved beside it (the same name with "-netview", "-pcport" and "-test"), then the Flash Loader and PIC Loader tabs after
# each has loaded a small firmware file made here ("-flash", "-pic"). The tour also saves the
# EEPROM viewer with an unwritten edit ("-eeprom"), runs a host search over the simulated hosts
# table and a pattern test over a simulated cable with a faulty line. No message box waits for
# an answer: VARNEX answers each as closing it would and records it in its log. VARNEX then opens its help
# window and closes its main window, and must end by itself within 2 seconds. BUILD_DIR defaults
# to build/release and is configured and built when the two programs are not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
family=${2:-3}
varnex="$build/app/VARNEX"
devsim="$build/sim/kestrune-devsim"
if [[ ! -x "$varnex" || ! -x "$devsim" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF \
        -DKESTRUNE_DEVELOPMENT_BUILD=ON >/dev/null
    cmake --build "$build" -j2 --target VARNEX kestrune-devsim
fi

shots="$PWD/build/demo"
mkdir -p "$shots"
screenshot="$shots/varnex-connected.png"
((family == 3)) || screenshot="$shots/varnex-connected-family$family.png"
tabs=()
for tab in sysconfig-written radio radio-written eeprom netview pcport test flash pic; do
    tabs+=("${screenshot%.png}-$tab.png")
done
last_shot=${tabs[-1]}
rm -f "$screenshot" "${tabs[@]}"

work=$(mktemp -d)
cleanup() {
    if [[ -n "${cable_pid:-}" ]]; then
        kill "$cable_pid" 2>/dev/null || true
        wait "$cable_pid" 2>/dev/null || true
    fi
    if [[ -n "${sim_pid:-}" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Hosts of the radio's network (id 1) for the Network View's search.
printf 'hosts_clear =\nhost = 1 3 60\nhost = 1 7 100\nhost = 1 12 40\nhost = 1 18 150\nhost = 1 23 220\nhost = 2 9 50\n' >"$work/devsim.cfg"
"$devsim" --family "$family" --config "$work/devsim.cfg" --listen 127.0.0.1:0 >"$work/devsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$work/devsim.log" && break
    sleep 0.05
done
port=$(sed -n 's/^listening on //p' "$work/devsim.log" | head -n 1)
[[ -n "$port" ]] || { echo "demo-gui: the simulated device did not start" >&2; cat "$work/devsim.log" >&2; exit 1; }
echo "== a simulated family $family device listens on $port"

# A null-modem cable for the Test tab's pattern test; the line from its first port loses one
# byte and corrupts another, so the run counts errors.
"$devsim" --cable --fault lose:to-device:300 --fault corrupt:to-device:900 >"$work/cable.log" 2>&1 &
cable_pid=$!
for _ in $(seq 100); do
    grep -q '^cable ' "$work/cable.log" && break
    sleep 0.05
done
mapfile -t cable < <(sed -n 's/^listening on //p' "$work/cable.log")
((${#cable[@]} == 2)) || { echo "demo-gui: the simulated cable did not start" >&2; cat "$work/cable.log" >&2; exit 1; }
echo "== a simulated cable joins ${cable[0]} and ${cable[1]}"

# The utility's profile lives in $XDG_CONFIG_HOME/Fernshade; this one is thrown away at the end.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Fernshade"
cat >"$XDG_CONFIG_HOME/Fernshade/Kestrune Wireless Utility.conf" <<CONF
[Settings]
Port=$port
AutoPort=0
NetworkPorts=${cable[0]}\n${cable[1]}
CONF
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

echo "== starting VARNEX on it; it searches for the device by itself"
# Small firmware files for the two loader tabs: a microcontroller firmware (TI-TXT) that
# reports revision 2.20 and a coprocessor firmware (Intel HEX) with revision 7730617-008.
export VARNEX_DEMO_FLASH_FILE="$work/firmware-2.20.txt"
export VARNEX_DEMO_PIC_FILE="$work/io-client-008.hex"
/usr/bin/python3 - "$VARNEX_DEMO_FLASH_FILE" "$VARNEX_DEMO_PIC_FILE" <<'PY'
import sys
code = bytearray(b"$REV$2.20\0").ljust(480, b"\x3c")
with open(sys.argv[1], "w", newline="") as f:
    for start, data in ((0xFE00, code), (0xFFE0, bytes([0xFE]) * 32)):
        f.write("@%04X\r\n" % start)
        for i in range(0, len(data), 16):
            f.write(" ".join("%02X" % b for b in data[i:i + 16]) + "\r\n")
    f.write("q\r\n")
image = bytearray(b"7730617-008").ljust(512, b"\x5a")
with open(sys.argv[2], "w", newline="") as f:
    f.write(":020000040000FA\r\n")
    for i in range(0, len(image), 16):
        rec = bytes([16, (0x800 + i) >> 8, (0x800 + i) & 0xFF, 0]) + image[i:i + 16]
        f.write(":" + rec.hex().upper() + "%02X\r\n" % (-sum(rec) & 0xFF))
    f.write(":00000001FF\r\n")
PY
export VARNEX_SCREENSHOT="$screenshot"
export VARNEX_SCREENSHOT_TABS=1
# The demonstration is a development build: its password table is made in the throw-away folder
# with a demonstration password, which the tour types into the password dialog to show the
# administrator's EEPROM viewer.
export KESTRUNE_PASSWORD_TABLE_DIR="$work/passwords"
export KESTRUNE_INITIAL_ADMIN_PASSWORD=DEMO
export VARNEX_DEMO_ADMIN_PASSWORD=DEMO
mkdir -p "$KESTRUNE_PASSWORD_TABLE_DIR"
run=(timeout 120 "$varnex")
if [[ -z "${DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
status=0
"${run[@]}" >"$work/varnex.log" 2>&1 &
varnex_pid=$!
# The last tab's screenshot is the last thing before Exit: from then on the program has 2 s to
# end. Without a device no tab is shot and the program ends by itself.
while kill -0 "$varnex_pid" 2>/dev/null && [[ ! -s "$last_shot" ]]; do
    sleep 0.1
done
for _ in $(seq 20); do
    kill -0 "$varnex_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$varnex_pid" 2>/dev/null; then
    echo "demo-gui: VARNEX was still running 2 s after Exit" >&2
    kill "$varnex_pid" 2>/dev/null || true
    wait "$varnex_pid" 2>/dev/null || true
    exit 1
fi
wait "$varnex_pid" || status=$?
if [[ ! -s "$screenshot" ]]; then
    echo "demo-gui: VARNEX saved no screenshot (exit status $status)" >&2
    cat "$work/varnex.log" >&2
    exit 1
fi
if ((status != 0)); then
    echo "demo-gui: VARNEX did not find the simulated device; see the screenshot" >&2
fi
echo "== the main window once connected:"
echo "$screenshot"
for shot in "${tabs[@]}"; do
    [[ -s "$shot" ]] && echo "$shot"
done
exit "$status"
