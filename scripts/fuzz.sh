#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (address and undefined-behaviour sanitizers)
# in build/fuzz and runs each of them for SECONDS (default 5: the smoke run of CI; give 600 or
# more for a long run by hand). Before fuzzing, every harness replays the inputs that once made
# it fail (fuzz/regressions/NAME/). New inputs found go to build/fuzz/corpus/NAME, never into
# the repo's seeds; a crash input is written to build/fuzz/findings/ and fails the run: copy it
# into fuzz/regressions/NAME/ with the fix.
#
# Usage: scripts/fuzz.sh [SECONDS] [HARNESS...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/parallel.sh
source scripts/lib/compile-cache.sh

seconds=${1:-5}
shift || true
build=build/fuzz
jobs=${KESTRUNE_FUZZ_JOBS:-2}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target kestrune_fuzzers

if [ $# -gt 0 ]; then
    harnesses=("$@")
else
    harnesses=()
    for source in fuzz/*Fuzz.cpp; do
        name=$(basename "$source" Fuzz.cpp)
        harnesses+=("$name")
    done
fi

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build/findings"
# Replays the kept regression inputs of one harness, then fuzzes it; what it shows into the
# file $2.
fuzz_one() {
    local name=$1 result=$2
    local binary="$build/fuzz/kestrune_fuzz_$name"
    local regressions="fuzz/regressions/$name"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        if ! "$binary" "$regressions"/* >"$build/findings/$name.replay.log" 2>&1; then
            echo "fuzz $name: a kept regression input fails again (see $build/findings/$name.replay.log)" >"$result"
            return 1
        fi
    fi
    local corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    local log="$build/findings/$name.log"
    if "$binary" "$corpus" "fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name-" >"$log" 2>&1; then
        local runs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $name: ${runs:-?} runs in ${seconds}s, no finding" >"$result"
    else
        {
            echo "fuzz $name: FINDING (see $log)"
            tail -n 30 "$log"
        } >"$result"
        return 1
    fi
}
# One harness per core at a time.
kestrune_parallel "$jobs" "$build/results" fuzz_one "${harnesses[@]}"
