#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test, then the threaded tests under
# ThreadSanitizer and a fuzz smoke run. Any sanitizer report fails the run, and so does any
# process the run started that is still alive at its end. With CI=true it also runs the Windows
# build under Wine and the Debian package check.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/leftovers.sh

scripts/bootstrap.sh

# Every process of the run carries this mark; the last step looks for any still alive.
kestrune_mark_run
trap 'kestrune_check_leftovers || exit 1' EXIT

build=build/test
source scripts/lib/compile-cache.sh
# -O1 with line tables only: the level the sanitizers are made for, and a quicker build. The
# tests' own sources are built at -O0 and with the headers they share precompiled, which halves
# their compile time under the sanitizers. The benchmarks are built by the release tree
# (scripts/demo.sh), not here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DKESTRUNE_SANITIZE=ON -DKESTRUNE_WERROR=ON -DKESTRUNE_BUILD_BENCH=OFF \
    -DKESTRUNE_TEST_CODE_OPTIONS=-O0 -DKESTRUNE_TEST_PCH=ON
cmake --build "$build" -j"${KESTRUNE_JOBS:-2}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
# Most tests wait on a device in real time rather than compute: more of them run at once than
# there are cores, and the ThreadSanitizer tree (the tests that run threads, once more, in a
# build tree of their own) and the fuzz harnesses build meanwhile. Each step's verdict follows
# its log.
mkdir -p build/tsan build/fuzz
ctest_log=$build/ctest.log
ctest --test-dir "$build" -j"${KESTRUNE_TEST_JOBS:-6}" --output-on-failure --timeout 600 \
    >"$ctest_log" 2>&1 &
ctest_pid=$!
tsan_status=0
scripts/tsan.sh build || tsan_status=$?
tsan_log=build/tsan/run.log
if ((tsan_status == 0)); then
    scripts/tsan.sh run >"$tsan_log" 2>&1 &
    tsan_pid=$!
else
    echo "tsan: the ThreadSanitizer tree did not build" >"$tsan_log"
    tsan_pid=""
fi
# Every parser of outside input, fuzzed for a few seconds each (scripts/fuzz.sh 600 by hand for
# a long run), in a clang build tree of its own.
fuzz_log=build/fuzz/run.log
fuzz_status=0
scripts/fuzz.sh "${KESTRUNE_FUZZ_SECONDS:-5}" >"$fuzz_log" 2>&1 || fuzz_status=$?
ctest_status=0
wait "$ctest_pid" || ctest_status=$?
[[ -n $tsan_pid ]] && { wait "$tsan_pid" || tsan_status=$?; }
cat "$ctest_log" "$tsan_log" "$fuzz_log"
((ctest_status == 0 && tsan_status == 0 && fuzz_status == 0)) || exit 1

if [[ ${CI:-} == true ]]; then
    # The Windows build (mingw-w64) under Wine: the core tests as Windows programs and
    # kestrune.exe against the Linux simulator; one line and no failure where Wine is missing.
    scripts/test-windows.sh
    # The Debian package, installed and checked on a fresh Debian 12 (a Release tree of its
    # own, a debootstrap root cached under build/package-check/, and the package's dependencies
    # from Debian's mirror).
    echo "== Debian package: scripts/package.sh, then scripts/package-check.sh on a fresh Debian 12"
    scripts/package.sh
    scripts/package-check.sh
else
    echo "== Windows build and Debian package check skipped (CI=true runs them; by hand:" \
        "scripts/test-windows.sh; scripts/package.sh, then scripts/package-check.sh as root)"
fi
