#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) and runs each one for a fixed time on
# its seeds. Fails on any crash, leak, timeout or sanitizer report; the input that caused it is
# kept as build-fuzz/fuzz/artifacts/<target>/crash-* (or leak-*, timeout-*), and
#   build-fuzz/fuzz/fuzz_<target> <that file>
# replays it.
#
#   VESK_FUZZ_SECONDS     time per target in seconds (default 60)
#   VESK_FUZZ_BUILD_DIR   build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh clang libclang-rt-14-dev llvm

jobs=$(nproc)
build=${VESK_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VESK_FUZZ_SECONDS:-60}
targets=(state preset tuning)

# The flags of the AddressSanitizer build in scripts/test.sh (clang, -O1, line tables), so that
# ccache shares the JUCE objects that carry no coverage instrumentation.
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DVESK_BUILD_FUZZERS=ON -DVESK_BUILD_PLUGIN=OFF -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs" --target vesk_fuzzers

out="$build/fuzz"
# Seeds from the current writers, beside the committed ones: they follow format changes.
rm -rf "$out/seeds"
"$out/fuzz_seeds" "$out/seeds"

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if command -v llvm-symbolizer > /dev/null; then
    export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer)}
fi

failed=()
for target in "${targets[@]}"; do
    # A fresh working corpus each run: with the fixed seed, a run starts from the same inputs.
    corpus="$out/corpus/$target"
    artifacts="$out/artifacts/$target"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$artifacts"
    seeds=("fuzz/corpus/$target" "$out/seeds/$target")
    # Inputs that once found a fault are run first of all.
    if [ -d "fuzz/regressions/$target" ]; then seeds+=("fuzz/regressions/$target"); fi

    echo "=== fuzz_$target for ${seconds} s"
    if ! "$out/fuzz_$target" \
            -max_total_time="$seconds" -max_len=65536 -seed=1 -timeout=30 -rss_limit_mb=2560 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "$corpus" "${seeds[@]}"; then
        failed+=("fuzz_$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]} (inputs under $out/artifacts)" >&2
    exit 1
fi
echo "Fuzzing: no faults in ${targets[*]} (${seconds} s each)"
