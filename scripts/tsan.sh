#!/usr/bin/env bash
# The session, main-arm link and queue tests under ThreadSanitizer, in
# build-tsan/: only those four test programs are built, to keep CI short.
# Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/env.sh"
tests=(tele_control_tests mainarm_tests session_tests util_tests)
export BUILD_DIR="$ROOT/build-tsan"
export CMAKE_ARGS="-DTELEOP_SANITIZE=thread"
export BUILD_TARGETS="${tests[*]}"
"$ROOT/scripts/build.sh"

# Debian's gRPC, Abseil and OpenSSL are not instrumented; what they do
# themselves is left out, and tests/tsan.supp names their frames.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$ROOT/tests/tsan.supp"
cd "$BUILD_DIR"
labels="$(IFS='|'; echo "^(${tests[*]})\$")"
exec ctest --output-on-failure -j "$JOBS" -L "$labels" "$@"
