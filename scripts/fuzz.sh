#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# FUZZ_SECONDS (default 20) from its seeds in fuzz/corpus/<target>/. New
# inputs go to a scratch folder, so the kept corpus stays small; a finding
# stops the script with the crashing input saved under build-fuzz/findings/.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
targets=(fuzz_frame fuzz_page_message fuzz_run_config fuzz_bind_request fuzz_filter)

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTELEOP_FUZZ=ON
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"

mkdir -p "$BUILD_DIR/findings" "$BUILD_DIR/logs"
for t in "${targets[@]}"; do
  scratch="$BUILD_DIR/corpus/$t"
  log="$BUILD_DIR/logs/$t.log"
  mkdir -p "$scratch"
  echo "== $t (${seconds}s)"
  # Every new input is a line of libFuzzer's output: the log keeps them, the
  # console gets the totals, or the end of the log on a finding.
  if ! ASAN_OPTIONS=detect_leaks=1 "$BUILD_DIR/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/findings/$t-" "$scratch" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $t failed; the input is under $BUILD_DIR/findings/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log"
done
