#!/usr/bin/env bash
# Shows the calibration program KestruneIoCal calibrating a simulated wireless I/O client.
#
#   scripts/demo-iocal.sh [BUILD_DIR]
#
# Starts kestrune-devsim with a family 3 device on a free loopback port, its analog input 1,
# analog output and RTD 1 off by a gain and an offset, gives KestruneIoCal a throw-away profile
# whose "Port" names that device and starts the program (under Xvfb when there is no display).
# Once connected, the program runs its demonstration tour: a 5-point calibration of AI 1 (with
# the live trend; the calibrator is set to each point through a file the device reads) and its
# as-left check, the output's low and high levels and its as-left check with the meter's
# readings, the bias that makes RTD 1 show the thermometer's temperature, and the calibration
# record with its PDF certificate. It saves a screenshot of each page after its calibration
# and of the record window, prints their paths and the certificate's, and leaves as by Exit
# (the break ends the pass-through); it must end by itself within 3 seconds of its last
# screenshot. The first page of the certificate is saved as a picture (pdftoppm, from
# poppler-utils).
# BUILD_DIR defaults to build/release and is configured and built when the two programs are
# not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/demo.sh

build=${1:-build/release}
iocal="$build/iocal/KestruneIoCal"
devsim="$build/sim/kestrune-devsim"
kestrune_demo_build "$build" iocal/KestruneIoCal sim/kestrune-devsim

shots="$PWD/build/demo"
mkdir -p "$shots"
pages=(iocal-ai.png iocal-ao.png iocal-rtd.png iocal-record.png)
certificate_picture="$shots/iocal-certificate"
for page in "${pages[@]}"; do rm -f "$shots/$page"; done
rm -f "$certificate_picture.png"
screenshot="$shots/iocal-record.png"  # the last of the tour
command -v pdftoppm >/dev/null || { echo "demo-iocal: pdftoppm is missing: run scripts/bootstrap.sh" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
    kestrune_demo_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

# The instrument: what the inputs truly see and how far the uncalibrated stages are off. The
# calibrator on AI 1 is a file the program's tour rewrites at each calibration point.
cat >"$work/instrument.conf" <<CONF
ai1 = 50
calibrator = $work/calibrator.conf
ai1_gain = 1.05
ai1_offset = -0.12
ao_gain = 1.02
ao_offset = -0.15
rtd1 = 25
rtd1_error = 1.5
CONF
# What the technician's meter (1.02 × 4 - 0.15 and 1.02 × 20 - 0.15 mA at the output's two
# levels before the calibration, 4 and 20 mA at 0 % and 100 % after it) and thermometer show.
readings="ao_min=3.93,ao_max=20.25,ao_left_min=4.00,ao_left_max=20.00,rtd1=25"

kestrune_demo_sim "the simulated device" "$work/devsim.log" "$devsim" --family 3 \
    --config "$work/instrument.conf" --listen 127.0.0.1:0
port=${kestrune_demo_urls[0]}
echo "== a simulated wireless I/O client listens on $port"

# The program's profile and its calibration record, thrown away at the end.
kestrune_demo_home "$work"
cat >"$XDG_CONFIG_HOME/Fernshade/KestruneIoCal.conf" <<CONF
[Communication]
Port=$port
AutoPort=0
CommParams="3,1,0,0,1,1,500,1000"
CONF

echo "== starting KestruneIoCal on it; it connects by itself and calibrates each page"
export KESTRUNEIOCAL_DEMO_TOUR="$shots"
export KESTRUNEIOCAL_DEMO_READINGS="$readings"
export KESTRUNEIOCAL_DEMO_CALIBRATOR="$work/calibrator.conf"
kestrune_demo_run_window KestruneIoCal "$work/iocal.log" "$screenshot" 30 "$iocal"
status=$kestrune_demo_status
missing=0
for page in "${pages[@]}"; do
    [[ -s "$shots/$page" ]] || missing=1
done
if ((missing)); then
    echo "demo-iocal: KestruneIoCal did not save every page (exit status $status)" >&2
    cat "$work/iocal.log" >&2
    exit 1
fi
if ((status != 0)); then
    echo "demo-iocal: KestruneIoCal's tour did not complete:" >&2
    cat "$work/iocal.log" >&2
fi
certificate=$(sed -n 's/^certificate: //p' "$work/iocal.log" | tail -n 1)
if [[ -z "$certificate" || ! -s "$certificate" ]]; then
    echo "demo-iocal: KestruneIoCal saved no certificate" >&2
    cat "$work/iocal.log" >&2
    exit 1
fi
mkdir -p "$shots/certificates"
cp "$certificate" "$shots/certificates/"
pdftoppm -png -r 100 -f 1 -l 1 -singlefile "$certificate" "$certificate_picture"
echo "== what the tour did:"
grep -v '\.png$' "$work/iocal.log" | grep -v '^certificate: ' || true
echo "== the three pages after their calibration, and the record:"
for page in "${pages[@]}"; do echo "$shots/$page"; done
echo "== the certificate, and a picture of its first page:"
echo "$shots/certificates/$(basename "$certificate")"
echo "$certificate_picture.png"
exit "$status"
