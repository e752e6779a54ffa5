#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every test,
# then the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)

# Every CTest run goes through run_ctest, which adds its counts to the
# summary line printed at the very end.
summary_dir=$(mktemp -d)
trap 'rm -rf "$summary_dir"' EXIT
run_ctest() {
  local log="$summary_dir/ctest-$(ls "$summary_dir" | wc -l).log"
  ctest "$@" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# Each section's wall time is printed at its end and again in the summary.
section_name=""
section_started=$SECONDS
section_times=()
section() {
  end_section
  section_name=$1
  section_started=$SECONDS
  echo "== $1"
}
end_section() {
  [ -n "$section_name" ] || return 0
  local took=$((SECONDS - section_started))
  echo "-- ${section_name}: ${took} s"
  section_times+=("$(printf '%6d s  %s' "$took" "$section_name")")
  section_name=""
}

# The sanitizer builds compile at -O1 with line tables only: against -O2 -g
# this takes about a sixth off the address build's compile (JUCE's modules
# above all) and still gives every report its file and line.
sanitizer_flags="-O1 -g1 -DNDEBUG"
sanitizer_build_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                       -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitizer_flags"
                       -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags")

section "code style"
# Every C++ source in the one style of .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

section "release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
run_ctest --test-dir build -j "$jobs" --output-on-failure

# The host-call fuzzer: random host call sequences against a built module,
# single-thread and with an audio thread processing meanwhile; fails on any
# crash, hang, sanitizer report or bad output and prints the sequence's calls.
hostfuzz_seconds=${VQM_HOSTFUZZ_SECONDS:-40}
# A call may use at most 10 s of processor time, 60 s under the sanitizers:
# at block size 1 a resume runs the new engine's 8192 silent samples one call
# each (about 3 s in the release build, 12 s under the address sanitizer on a
# loaded machine), and a state change may first wait for the audio thread's
# block of 8192 samples cut into calls of one. Processor time, not wall time,
# so that other programs on the machine cannot make a call look hung; one that
# waits for good is ended after ten times as long.
host_fuzz() {
  local build=$1 watchdog=$2
  local fuzz=$build/tests/platform/vst/hostfuzz/vqm_host_fuzz
  local run=("$fuzz" --module "$build/vintrafelsorQM.so" --watchdog "$watchdog")
  "${run[@]}" --replay tests/platform/vst/hostfuzz/corpus/*.calls
  "${run[@]}" --mode single --seed 1 --time "$hostfuzz_seconds"
  "${run[@]}" --mode concurrent --seed 1000001 --time "$hostfuzz_seconds"
}

section "host-call fuzzer, release build"
host_fuzz build 10

section "host layer, processor and container under ThreadSanitizer"
# The full tree (the plug-in, its window and JUCE's GUI modules), but only the
# targets these tests need: the built plug-in under host-thread stress, the
# layer's own tests, the processor's tests (their concurrency cases above
# all) and the container's stress test. The default bank is the release
# build's, copied. The allocator is left to report a failed allocation: the
# tests here fail allocations on purpose by injection, never by size.
cmake -S . -B build-tsan -G Ninja "${sanitizer_build_flags[@]}" \
      -DVQM_JUCE_MINIMAL=OFF -DVQM_SANITIZE=thread -DVQM_DEFAULT_BANK_COPY="$PWD/build/vintrafelsorQM.data"
cmake --build build-tsan -j "$jobs" --target vintrafelsorQM vqm_standin_vst vqm_vst_stress_tests \
      vqm_vst_layer_tests vqm_plugin_processor_tests vqm_rnlib_container_stress
tsan_options="halt_on_error=1 second_deadlock_stack=1"
TSAN_OPTIONS="$tsan_options" \
  run_ctest --test-dir build-tsan -R '^ContainerStress\.' --output-on-failure --no-tests=error
TSAN_OPTIONS="$tsan_options" VQM_STRESS_SECONDS=10 \
  run_ctest --test-dir build-tsan -R '^(VstStress|VstLayer|VstPlayStatus|VstModule|ProcessorTest)\.' -j "$jobs" \
        --output-on-failure --no-tests=error

section "AddressSanitizer/UBSan build (clang, full tree, only the targets below)"
# One build for everything that runs under the address sanitizer: the
# engine's tests; the tests of the bank reader, the state chunk, the XML reader
# and the row parser, then the bank and state fuzzers (each one's seeds
# replayed, then a bounded run); the plug-in module under the host-call
# fuzzer; and the render tool run by its tests. The fuzzers need clang's
# libFuzzer.
asan_tests=(vqm_convolution_tests vqm_engine_facade_tests vqm_fft_tests vqm_rnlib_container_memory_tests vqm_bank_tests vqm_rnlib_model_tests)
render_tests=(vqm_render_tool_tests vqm_render_tool_report_tests)
CC=clang CXX=clang++ cmake -S . -B build-asan-clang -G Ninja "${sanitizer_build_flags[@]}" \
      -DVQM_SANITIZE=address -DVQM_BUILD_BENCH=OFF -DVQM_DEFAULT_BANK_COPY="$PWD/build/vintrafelsorQM.data"
cmake --build build-asan-clang -j "$jobs" --target "${asan_tests[@]}" vqm_bank_fuzz vqm_state_fuzz \
      vintrafelsorQM vqm_host_fuzz vqm_render "${render_tests[@]}"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

section "engine, bank reader, state chunk and row parser tests under AddressSanitizer/UBSan"
run_ctest --test-dir build-asan-clang -j "$jobs" --output-on-failure --no-tests=error \
      -L "^($(IFS='|'; echo "${asan_tests[*]}"))\$"

section "render tool under AddressSanitizer/UBSan"
# The tool run on its tests' damaged files, arguments and plug-in answers.
# Left out: the tests that give it an address-space limit (the sanitizer's
# shadow memory cannot be mapped under one), those that preload a library
# into it (the sanitizer's own allocator and calls, linked into the program,
# come before the library's), and the reading of 2 GB of ADPCM blocks, which
# is libsndfile's decoding (the reader's own windows of blocks are tested on
# a small file).
render_left_out="ATenMinuteTailAt768kHzIsWrittenAsItIsRendered|APresetThatCouldNotBeBuiltIsNeverRenderedAsAnother"
render_left_out+="|ASignalEndsTheToolAndLeavesNoTemporaryFile|NothingThatCanFailIsLeftOnceTheOutputTookItsPlace"
render_left_out+="|ReadsBlocksPastTheSizeAWriterLeftOpenToTheEndOfTheFile"
run_ctest --test-dir build-asan-clang -j "$jobs" --output-on-failure --no-tests=error \
      -L "^($(IFS='|'; echo "${render_tests[*]}"))\$" -E "\.($render_left_out)\$"

section "bank and state fuzzers under AddressSanitizer/UBSan: seeds replayed, then a bounded run of each"
bank_fuzz=build-asan-clang/tests/rnlib/bankfuzz/vqm_bank_fuzz
state_fuzz=build-asan-clang/tests/rnlib/statefuzz/vqm_state_fuzz
"$bank_fuzz" tests/rnlib/bankfuzz/seeds/*
"$state_fuzz" tests/rnlib/statefuzz/seeds/*
fuzz_work=$(mktemp -d)
mkdir "$fuzz_work/bank" "$fuzz_work/state"
"$bank_fuzz" -max_total_time=60 -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$fuzz_work/bank" tests/rnlib/bankfuzz/seeds
"$state_fuzz" -max_total_time=60 -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -dict=tests/rnlib/statefuzz/state.dict "$fuzz_work/state" tests/rnlib/statefuzz/seeds
rm -rf "$fuzz_work"

section "host-call fuzzer under AddressSanitizer/UBSan"
host_fuzz build-asan-clang 60
end_section

passed=0
failed=0
for log in "$summary_dir"/ctest-*.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || continue
  f=$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f))
  failed=$((failed + f))
done
echo
echo "section times:"
printf '%s\n' "${section_times[@]}"
echo "all test runs: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
