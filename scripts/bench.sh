#!/usr/bin/env bash
# Builds the service and the relay benchmark optimised (Release, in
# build-release/) and runs the benchmark against the built service binary; it
# prints one table. Arguments go to the benchmark: --quick for a short run,
# --pin to pin the service and the bench to CPUs of their own, --samples N,
# --window S (CPU window), --check-state-interval MS.
set -euo pipefail
source "$(dirname "$0")/env.sh"
export BUILD_DIR="$ROOT/build-release"
export CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release"
export BUILD_TARGETS="teleop relay_bench"
"$ROOT/scripts/build.sh" >&2
certs="$BUILD_DIR/bench-certs"
"$ROOT/tests/make_certs.sh" "$certs"
exec "$BUILD_DIR/bench/relay_bench" --certs "$certs" "$@"
