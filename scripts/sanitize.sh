#!/usr/bin/env bash
# Builds the unit tests under sanitizers into a folder of their own and runs
# them once: "address" (AddressSanitizer with UndefinedBehaviorSanitizer, in
# build-asan/, the default) or "thread" (ThreadSanitizer, in build-tsan/).
# Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/env.sh"
kind="${1:-address}"
shift || true
case "$kind" in
  address) folder=build-asan ;;
  thread) folder=build-tsan ;;
  *) echo "usage: $0 [address|thread] [ctest arguments]" >&2; exit 2 ;;
esac

# The test programs of own code; the start-up tests also build the service.
tests=(util_tests log_tests conf_tests http_tests session_tests mainarm_tests registry_tests cloud_tests app_tests
       query_tests idcolumn_tests rpc_tests orm_tests records_tests)

export BUILD_DIR="$ROOT/$folder"
export CMAKE_ARGS="-DTELEOP_SANITIZE=$kind"
export BUILD_TARGETS="${tests[*]}"
"$ROOT/scripts/build.sh"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan-suppressions.txt}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
cd "$BUILD_DIR"
labels="$(IFS='|'; echo "^(${tests[*]})\$")"
exec ctest --output-on-failure -j "$JOBS" -L "$labels" "$@"
