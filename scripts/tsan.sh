#!/usr/bin/env bash
# The session and main-arm link tests under ThreadSanitizer, in their own
# build folder: only what those tests need is built.
set -euo pipefail
source "$(dirname "$0")/env.sh"
TSAN_DIR="${TSAN_DIR:-$ROOT/build-tsan}"
cmake -S "$ROOT" -B "$TSAN_DIR" -G Ninja -DTELEOP_SANITIZE=thread
cmake --build "$TSAN_DIR" -j "$JOBS" --target tele_control_tests mainarm_tests session_tests util_tests
cd "$TSAN_DIR"
# The suites of the four test programs built above.
TESTS='^(TeleControlTest|SetUpFailureTest|SessionTasksTest|ForceFeedbackTest|ControlStateTest|StateListText|'
TESTS+='RttWindow|LinkTest|GripChangeCounts|DialMainArmDriver|DecodeMainArmResp|DecodeMainArmStates|'
TESTS+='EncodeMainArmRequest|SessionChans|SharedState|ErrorReplyTest|DecodeReq|EncodeRsp|Chan|Context)\.'
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$ROOT/tests/tsan.supp ${TSAN_OPTIONS:-}"
exec ctest --output-on-failure -j "$JOBS" -R "$TESTS" "$@"
