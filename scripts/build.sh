#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/.
# CMAKE_ARGS adds configure options; BUILD_TARGETS builds only those targets.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/deps.sh"
read -r -a cmake_args <<<"${CMAKE_ARGS:-}"
read -r -a targets <<<"${BUILD_TARGETS:-}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "${cmake_args[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS" ${targets[@]:+--target "${targets[@]}"}
