#!/usr/bin/env bash
# Installs, builds and runs the service with the example configuration.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/build.sh"
cd "$ROOT"
exec "$BUILD_DIR/src/app/teleop" -c conf/config.yaml
