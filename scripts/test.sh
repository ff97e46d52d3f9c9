#!/usr/bin/env bash
# Installs, builds and runs every test; then each fuzz target for a short
# fixed time from its seeds, the unit tests of our own code once more under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the session tests
# under ThreadSanitizer. ctest's summary is the last line.
# Arguments go to the first ctest run.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/build.sh"
# Whole sessions keep real timings; one that misses them on a loaded machine
# gets one more try (a real fault fails both).
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --repeat until-pass:2 "$@")
"$ROOT/scripts/fuzz.sh"
"$ROOT/scripts/sanitize.sh" address
exec "$ROOT/scripts/sanitize.sh" thread
