#!/usr/bin/env bash
# Installs, builds and runs every test. ctest's summary is the last line.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
exec ctest --output-on-failure -j "$JOBS" "$@"
