#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) and runs each one for a fixed time on
# its seeds. Fails on any crash, leak, timeout or sanitizer report; the input that caused it is
# kept as build-fuzz/fuzz/artifacts/<target>/crash-* (or leak-*, timeout-*), and
#   build-fuzz/fuzz/fuzz_<target> <that file>
# replays it.
#
# Each reader (state, preset, tuning) has two targets: fuzz_<reader> renders after every load
# (what a load does to the sound), fuzz_<reader>_load reads and loads without rendering, several
# times faster. They share the reader's time in three equal parts: the rendering target; the
# loading target on inputs of up to 4 KB (the most inputs in the time); the loading target again,
# from what the parts before found and the large seeds, on inputs of up to 1 MB with a timeout of
# 10 s (a document of a megabyte is read in well under a second even here; one that takes longer
# costs more than its size). Each run mutates with its reader's dictionary of tokens
# (fuzz/xml.dict for documents: markup, document type declarations, entities, references;
# fuzz/tuning.dict for ".tun" files). fuzz_names makes folders of raw file names and reads them
# (fuzz/names.dict), for one part of a reader's time.
#
#   VESK_FUZZ_SECONDS     time per reader in seconds (default 60)
#   VESK_FUZZ_BUILD_DIR   build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh clang libclang-rt-14-dev llvm lld

jobs=$(nproc)
build=${VESK_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VESK_FUZZ_SECONDS:-60}
readers=(state preset tuning)

# The flags of the AddressSanitizer build in scripts/test.sh (clang, -O1, line tables), so that
# ccache shares the JUCE objects that carry no coverage instrumentation.
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DVESK_BUILD_FUZZERS=ON -DVESK_BUILD_PLUGIN=OFF -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF \
    -DVESK_LINK_WITH_LLD=ON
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

part_seconds=$(( (seconds + 2) / 3 ))

failed=()
ran=()
run() {
    local target=$1 reader=$2 fresh=$3
    shift 3
    # A fresh working corpus for each reader: with the fixed seed, a run starts from the same
    # inputs.
    local corpus="$out/corpus/$reader" artifacts="$out/artifacts/$target"
    if [ "$fresh" = fresh ]; then rm -rf "$corpus"; fi
    mkdir -p "$corpus" "$artifacts"
    local seeds=() folder
    for folder in "fuzz/corpus/$reader" "$out/seeds/$reader"; do
        if [ -d "$folder" ]; then seeds+=("$folder"); fi
    done
    local dictionary=fuzz/xml.dict
    if [ "$reader" = tuning ]; then dictionary=fuzz/tuning.dict; fi
    if [ "$reader" = names ]; then dictionary=fuzz/names.dict; fi
    # Inputs that once found a fault are run first of all.
    if [ -d "fuzz/regressions/$reader" ]; then seeds+=("fuzz/regressions/$reader"); fi

    echo "=== fuzz_$target for ${part_seconds} s ($*)"
    if ! "$out/fuzz_$target" -max_total_time="$part_seconds" -seed=1 -rss_limit_mb=2560 -dict="$dictionary" "$@" \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"; then
        failed+=("fuzz_$target")
    fi
    ran+=("fuzz_$target (${part_seconds} s, $*)")
}

for reader in "${readers[@]}"; do
    run "$reader" "$reader" fresh -max_len=65536 -timeout=30
    run "${reader}_load" "$reader" keep -max_len=4096 -timeout=10
    run "${reader}_load" "$reader" keep -max_len=1048576 -timeout=10
done
# File names: one part of a reader's time (each input makes and reads a folder).
run names names fresh -max_len=2048 -timeout=10

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]} (inputs under $out/artifacts)" >&2
    exit 1
fi
echo "Fuzzing: no faults in ${ran[*]}"
