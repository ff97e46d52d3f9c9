#!/usr/bin/env bash
# Builds and runs the soak test: SOAK_SESSIONS whole sessions in a row (200 by
# default, about seven minutes) against the fake driver and cloud.
# It prints the process's threads, descriptors and memory after every tenth
# session and ends with one summary line. The service's own log lines go to
# build/soak.log, apart from the test's output.
set -euo pipefail
source "$(dirname "$0")/env.sh"
BUILD_TARGETS=soak_tests "$ROOT/scripts/build.sh"
certs="$BUILD_DIR/soak-certs"
"$ROOT/tests/make_certs.sh" "$certs"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
rc=0
TEST_CERT_DIR="$certs" "$BUILD_DIR/tests/soak/soak_tests" 2>"$BUILD_DIR/soak.log" | tee "$out" || rc=$?
summary="$(grep '^soak: ' "$out" | tail -n 1 || true)"
if [ "$rc" -eq 0 ]; then
  echo "soak passed: ${summary#soak: }"
else
  echo "soak FAILED (exit $rc): ${summary#soak: }"
fi
exit "$rc"
