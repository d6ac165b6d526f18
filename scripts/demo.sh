#!/usr/bin/env bash
# Installs what is needed, builds the tools and shows them at work on a simulated device.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF \
    -DKESTRUNE_DEVELOPMENT_BUILD=ON
cmake --build "$build" -j2

kestrune="$build/cli/kestrune"
devsim="$build/sim/kestrune-devsim"

# A simulated wireless I/O client (product family 3) on a free loopback port.
source scripts/lib/demo.sh
out=$(mktemp -d)
trap 'kestrune_demo_cleanup; rm -rf "$out"' EXIT
kestrune_demo_sim "the simulated device" "$out/devsim.log" "$devsim" --family 3 \
    --listen 127.0.0.1:0
port=${kestrune_demo_urls[0]}

echo "== serial ports on this machine"
"$kestrune" ports
echo
echo "== a simulated family 3 device listens on $port"
echo "\$ kestrune ping --port $port"
"$kestrune" ping --port "$port"
echo
echo "\$ kestrune info --port $port"
"$kestrune" info --port "$port"
echo
# The EEPROM dump is the administrator's: the demonstration (a development build) makes its
# password table in the throw-away folder with a demonstration password, given on standard input.
export KESTRUNE_PASSWORD_TABLE_DIR="$out/passwords"
mkdir -p "$KESTRUNE_PASSWORD_TABLE_DIR"
printf 'DEMO\nDEMO\n' | "$build/users/kestrune-passwd" --init --dir "$KESTRUNE_PASSWORD_TABLE_DIR" \
    >/dev/null
echo "\$ echo DEMO | kestrune radio dump --port $port --password-stdin"
echo DEMO | "$kestrune" radio dump --port "$port" --password-stdin
echo
echo "\$ kestrune scan --port $port --network 1 --from 6 --to 8 --delay 3"
"$kestrune" scan --port "$port" --network 1 --from 6 --to 8 --delay 3
kestrune_demo_cleanup

# The configuration utility on a simulated device of its own, with a screenshot once connected.
echo
scripts/demo-gui.sh "$build" 1
scripts/demo-gui.sh "$build"

# The calibration program on a simulated wireless I/O client, with a screenshot once connected.
echo
scripts/demo-iocal.sh "$build"
