#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each of them, side by side, for SECONDS
# from its seeds under fuzz/corpus/<target>/. An input that crashes, leaks or
# hangs is kept under fuzz/regressions/<target>/, where the unit test
# fuzz_regressions_test replays it in every build, and the run fails.
#
#   tools/run-fuzzers.sh [SECONDS]            (default 60)
#
# The build directory is build-fuzz in the source tree, or NODEGUARD_FUZZ_BUILD_DIR.
# The kept inputs go to NODEGUARD_FUZZ_KEEP_DIR/<target>/ instead where that is set:
# CI keeps them there while the tests run beside the fuzzers, so that no test run
# replays an input that appeared half-way, and moves them into the tree at its end.
set -euo pipefail
seconds=${1:-60}
source=$(cd "$(dirname "$0")/.." && pwd)
build=${NODEGUARD_FUZZ_BUILD_DIR:-$source/build-fuzz}
keep=${NODEGUARD_FUZZ_KEEP_DIR:-$source/fuzz/regressions}
# The same list as fuzz/CMakeLists.txt and tests/unit/fuzz_regressions_test.cpp.
targets=(drop_file key_decoder terminfo telnet_stage line_entry drop_forms lock_record proc_locks
         proc_stat)
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeguard-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNODEGUARD_FUZZ=ON -DNODEGUARD_TESTS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --target "${targets[@]/%/_fuzz}" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }

# The corpus grows in a scratch directory; the seeds in the tree are only read.
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "$source/fuzz/corpus/$target" >"$work/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  found=("$work/$target"/artifacts/*)
  if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
    failed=1
    tail -n 60 "$work/$target/log"
    mkdir -p "$keep/$target"
    for input in "${found[@]}"; do
      [ -e "$input" ] || continue
      cp "$input" "$keep/$target/"
      echo "run-fuzzers: $target: kept ${keep#"$source"/}/$target/$(basename "$input")"
    done
    echo "run-fuzzers: $target FAILED (exit $status)"
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")
    echo "run-fuzzers: $target: ${runs:-?} inputs in ${seconds} s, no crash"
  fi
done
exit "$failed"
