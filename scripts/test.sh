#!/usr/bin/env bash
# Builds the plug-in, the tools and every test, then runs the test suite; then the sanitizer
# stages: the whole suite under AddressSanitizer and UBSan, the tests that run two threads at once
# under ThreadSanitizer, and the fuzz targets for a fixed time each.
#
#   VESK_SKIP_SANITIZERS=1   only the Release build and its tests (a quick local run)
#   VESK_SKIP_ASAN=1, VESK_SKIP_TSAN=1, VESK_SKIP_FUZZ=1   leave out one stage
#   VESK_FUZZ_SECONDS        time per reader, shared by its two fuzz targets (default here 30;
#                            scripts/fuzz.sh alone: 60)
#   VESK_TEST_BUILD_DIR      folder of the Release build (default build-tests)
#
# Under CI (CI=true) every stage runs, whatever the skip variables say.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang builds the AddressSanitizer and fuzz stages: it compiles instrumented code about twice as
# fast as gcc. lld links every stage's executables. Xvfb gives the editor's window tests a display.
# The power-cut test makes btrfs and XFS images.
./scripts/install-deps.sh clang libclang-rt-14-dev llvm lld xvfb xauth btrfs-progs xfsprogs

jobs=$(nproc)
build=${VESK_TEST_BUILD_DIR:-build-tests}
root=$PWD

skip() {
    [ "${CI:-}" != "true" ] && { [ "${VESK_SKIP_SANITIZERS:-0}" = "1" ] || [ "${!1:-0}" = "1" ]; }
}

timings=()
stage_start=0
begin() { echo "=== $1"; stage_start=$SECONDS; }
end() { timings+=("$(printf '%-28s %5d s' "$1" $((SECONDS - stage_start)))"); }
report() {
    echo "=== Stage times"
    printf '  %s\n' "${timings[@]}"
}
trap report EXIT

# Reports of sanitizers that are not suppressed fail the test that caused them. Suppressions
# name JUCE functions only.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# The sanitizer builds: -O1 with line tables (the usual choice for sanitizers: quick to compile,
# reports with file and line), NDEBUG as in Release. The AddressSanitizer build and the fuzz build
# (scripts/fuzz.sh) use clang with the same flags, so ccache shares their JUCE objects.
# ThreadSanitizer stays with gcc: clang links its TSan runtime's operator new and delete
# statically, which clashes with the heap counter's replacements in the thread tests.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
    -DVESK_BUILD_PLUGIN=OFF -DVESK_BUILD_BENCHMARKS=OFF -DVESK_LINK_WITH_LLD=ON)
sanitizer_config=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${sanitizer_flags[@]}")

# The same suite skips the tests that open real windows (menus, browsers, dialogs, the
# Standalone's window, a host's window) without a display: these run them in a build's folder
# with one, in each stage's environment.
window_tests() {
    local test
    for test in test_toolbar_display test_click_focus_display test_editor_display test_x_error_display; do
        xvfb-run -a -s "-screen 0 1280x1024x24" "$1/tests/$test"
    done
}

begin "release build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESK_LINK_WITH_LLD=ON
cmake --build "$build" -j"$jobs"
end "release build"

begin "release tests"
(cd "$build" && ctest --output-on-failure -j"$jobs")
window_tests "$build"
end "release tests"

if ! skip VESK_SKIP_ASAN; then
    # The whole suite; the plug-in bundle's tests skip themselves without the plug-in targets.
    begin "asan+ubsan build"
    cmake -S . -B build-asan "${sanitizer_config[@]}" -DVESK_SANITIZE=address
    cmake --build build-asan -j"$jobs"
    end "asan+ubsan build"

    begin "asan+ubsan tests"
    (cd build-asan && ctest --output-on-failure -j"$jobs")
    window_tests build-asan
    end "asan+ubsan tests"
fi

if ! skip VESK_SKIP_TSAN; then
    # Only the executables with two-thread tests (label "threads", tests/CMakeLists.txt).
    begin "tsan build"
    cmake -S . -B build-tsan -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${sanitizer_flags[@]}" \
        -DVESK_SANITIZE=thread
    cmake --build build-tsan -j"$jobs" --target vesk_thread_tests
    end "tsan build"

    begin "tsan tests"
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
        ctest -L threads --output-on-failure -j"$jobs")
    end "tsan tests"
fi

if ! skip VESK_SKIP_FUZZ; then
    begin "fuzz build and run"
    VESK_FUZZ_SECONDS=${VESK_FUZZ_SECONDS:-30} ./scripts/fuzz.sh
    end "fuzz build and run"
fi
