#!/usr/bin/env bash
# Installs what is needed, builds the tools and shows them at work.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF
cmake --build "$build" -j2

echo "== serial ports on this machine"
"$build/cli/kestrune" ports
