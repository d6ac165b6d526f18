#!/usr/bin/env bash
# Installs every Debian package that the build, the demo and the tests need. Safe to run again:
# it installs only what is missing. Works as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    libserialport-dev libssl-dev
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
    socat python3 python3-serial python3-pymodbus python3-serial-asyncio python3-jsonschema ser2net
    xvfb xauth clang-format ccache clang libclang-rt-dev
    g++-mingw-w64-x86-64-posix googletest wine wine64
    dpkg-dev help2man desktop-file-utils netpbm debootstrap poppler-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
