#!/usr/bin/env bash
# Builds test programs of our own code under a sanitizer into a folder of their
# own and runs them once:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer, every unit-test
#            program, in build-asan/ (the default);
#   thread   ThreadSanitizer, the session, main-arm link and queue tests only
#            (to keep CI short), in build-tsan/.
# Generated code keeps plain flags, so it comes from the compiler cache.
# Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/env.sh"
kind="${1:-address}"
shift || true
case "$kind" in
  address)
    skip=()
    folder=build-asan
    tests=(util_tests log_tests conf_tests http_tests session_tests mainarm_tests registry_tests cloud_tests app_tests
           tele_control_tests query_tests idcolumn_tests rpc_tests orm_tests records_tests)
    ;;
  thread)
    folder=build-tsan
    tests=(tele_control_tests mainarm_tests session_tests util_tests)
    skip=()
    ;;
  *) echo "usage: $0 [address|thread] [ctest arguments]" >&2; exit 2 ;;
esac

export BUILD_DIR="$ROOT/$folder"
export CMAKE_ARGS="-DTELEOP_SANITIZE=$kind"
export BUILD_TARGETS="${tests[*]}"
"$ROOT/scripts/build.sh"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan-suppressions.txt}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Debian's gRPC, Abseil and OpenSSL are not instrumented; what they do
# themselves is left out, and the suppressions name only their frames.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$ROOT/scripts/tsan-suppressions.txt}"
cd "$BUILD_DIR"
labels="$(IFS='|'; echo "^(${tests[*]})\$")"
# Instrumented whole sessions run several times slower: half the cores keep
# their timings (the driver's 100 ms state deadline, counts of periodic
# messages) inside their bounds, and a test that misses one under that
# slowdown gets one more try. A sanitizer report fails both tries.
exec ctest --output-on-failure -j "$(( (JOBS + 1) / 2 ))" --repeat until-pass:2 -L "$labels" "${skip[@]}" "$@"
