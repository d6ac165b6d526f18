#!/usr/bin/env bash
# Builds the tests that run threads (the RFC 2217 client's reader, the simulator's server loop
# driven from a test thread, the command-line tool against a served device, the pseudo-terminal
# peer, the link test's and the host search's threads, the console's reader, the line's owner
# and every device activity run and stopped on it) with ThreadSanitizer in build/tsan and runs
# them. Any data race fails the run. Tests of Qt windows are left out: the distribution's Qt is
# not built for ThreadSanitizer (the activities are run there on the owner the window uses).
#
# Usage: scripts/tsan.sh [build | run]   (both by default; scripts/test.sh builds first and runs
# them beside the other tests, since they mostly wait)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/parallel.sh
source scripts/lib/compile-cache.sh

build=build/tsan
tests=(kestrune_transport_tests kestrune_sim_DevSimProgramTest kestrune_device_cli_tests
    kestrune_loaders_cli_tests kestrune_loaders_pic_cli_tests kestrune_cli_interrupt_tests
    kestrune_link_pty_tests kestrune_linktest_run_tests kestrune_netview_sim_tests
    kestrune_console_devsim_tests kestrune_device_lineowner_tests
    kestrune_device_activities_tests kestrune_cli_admin_tests kestrune_radio_set_cli_tests
    kestrune_sysconfig_set_cli_tests kestrune_cli_json_tests)

step=${1:-all}
if [[ $step != run ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DKESTRUNE_TSAN=ON -DKESTRUNE_WERROR=ON -DKESTRUNE_BUILD_BENCH=OFF \
        -DKESTRUNE_TEST_CODE_OPTIONS=-O0 -DKESTRUNE_TEST_PCH=ON >/dev/null
    cmake --build "$build" -j"${KESTRUNE_JOBS:-2}" --target "${tests[@]}"
fi
[[ $step == build ]] && exit 0

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# Runs one test program; what it shows into the file $2, its log in $build/NAME.log.
run_one() {
    local name=$1 result=$2 binary
    binary=$(find "$build/tests" -type f -name "$name" -perm -u+x | head -n 1)
    if [ -z "$binary" ]; then
        echo "tsan: $name was not built" >"$result"
        return 1
    fi
    if "$binary" --gtest_brief=1 >"$build/$name.log" 2>&1; then
        echo "tsan $name: passed" >"$result"
    else
        {
            echo "tsan $name: FAILED (see $build/$name.log)"
            tail -n 40 "$build/$name.log"
        } >"$result"
        return 1
    fi
}
# Most of these wait on a device in real time: several run at once.
kestrune_parallel "${KESTRUNE_TSAN_JOBS:-4}" "$build/results" run_one "${tests[@]}"
