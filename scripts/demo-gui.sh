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
source scripts/lib/demo.sh

build=${1:-build/release}
family=${2:-3}
varnex="$build/app/VARNEX"
devsim="$build/sim/kestrune-devsim"
kestrune_demo_build "$build" app/VARNEX sim/kestrune-devsim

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
    kestrune_demo_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

# Hosts of the radio's network (id 1) for the Network View's search.
printf 'hosts_clear =\nhost = 1 3 60\nhost = 1 7 100\nhost = 1 12 40\nhost = 1 18 150\nhost = 1 23 220\nhost = 2 9 50\n' >"$work/devsim.cfg"
kestrune_demo_sim "the simulated device" "$work/devsim.log" "$devsim" --family "$family" \
    --config "$work/devsim.cfg" --listen 127.0.0.1:0
port=${kestrune_demo_urls[0]}
echo "== a simulated family $family device listens on $port"

# A null-modem cable for the Test tab's pattern test; the line from its first port loses one
# byte and corrupts another, so the run counts errors.
kestrune_demo_sim "the simulated cable" "$work/cable.log" "$devsim" --cable \
    --fault lose:to-device:300 --fault corrupt:to-device:900
cable=("${kestrune_demo_urls[@]}")
echo "== a simulated cable joins ${cable[0]} and ${cable[1]}"

# The utility's profile, thrown away at the end.
kestrune_demo_home "$work"
cat >"$XDG_CONFIG_HOME/Fernshade/Kestrune Wireless Utility.conf" <<CONF
[Settings]
Port=$port
AutoPort=0
NetworkPorts=${cable[0]}\n${cable[1]}
CONF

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
# The last tab's screenshot is the last thing before Exit: from then on the program has 2 s to
# end. Without a device no tab is shot and the program ends by itself.
kestrune_demo_run_window VARNEX "$work/varnex.log" "$last_shot" 20 "$varnex"
status=$kestrune_demo_status
if [[ ! -s "$screenshot" ]]; then
    echo "demo-gui: VARNEX saved no screenshot (exit status $status)" >&2
    cat "$work/varnex.log" >&2
    exit 1
fi
if ((status != 0)); then
    echo "demo-gui: VARNEX did not find the simulated device, or a step of its tour did not" \
        "work (exit status $status); see the screenshots and its log:" >&2
    cat "$work/varnex.log" >&2
fi
echo "== the main window once connected:"
echo "$screenshot"
for shot in "${tabs[@]}"; do
    [[ -s "$shot" ]] && echo "$shot"
done
exit "$status"
