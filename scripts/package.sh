#!/usr/bin/env bash
# Builds the Debian package of the service tools: a Release build tree of its own
# (build/package-tree) with the manual pages and the icon, then cpack. The .deb is left in
# build/package/; install it with  sudo apt-get install ./build/package/kestrune_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

tree=build/package-tree
out=build/package
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=OFF -DKESTRUNE_PACKAGE=ON
cmake --build "$tree" -j2

rm -rf "$out"
mkdir -p "$out"
cpack --config "$tree/CPackConfig.cmake" -B "$PWD/$out"
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
