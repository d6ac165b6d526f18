#!/usr/bin/env bash
# Cross-compiles the core, kestrune.exe, kestrune-devsim.exe and the core tests for 64-bit
# Windows with Debian's mingw-w64, into build/windows. The Qt programs are not part of this
# build (see the README). Exits 3 when the cross-compiler is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "build-windows: x86_64-w64-mingw32-g++-posix is missing (scripts/bootstrap.sh installs it)" >&2
    exit 3
fi

build=build/windows
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g0" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g0" \
    -DKESTRUNE_WERROR=ON -DKESTRUNE_BUILD_BENCH=OFF
cmake --build "$build" -j"${KESTRUNE_JOBS:-2}" --target kestrune kestrune-devsim \
    kestrune_windows_tests
