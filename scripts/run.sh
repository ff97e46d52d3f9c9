#!/usr/bin/env bash
# Installs, builds and runs the service with the example configuration. On
# first use it makes a self-signed certificate for it (conf/certs/) and, when
# no environment file is installed, places the example one.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/build.sh"
cd "$ROOT"

cert_dir=conf/certs
if [ ! -f "$cert_dir/server.pem" ] || [ ! -f "$cert_dir/server.key" ]; then
  mkdir -p "$cert_dir"
  (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 365 \
    -keyout "$cert_dir/server.key" -out "$cert_dir/server.pem" -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null)
  chmod 644 "$cert_dir/server.pem"
  echo "made a self-signed certificate in $cert_dir"
fi

# The service reads the first file, or the fallback when the first does not
# exist. An installed one is never replaced.
envs=/opt/corvel/envs_config/domain-name.yaml
fallback=/opt/ros/humble/share/tessary/conf/envs-config.yaml
if [ ! -e "$envs" ] && [ ! -L "$envs" ] && [ ! -e "$fallback" ] && [ ! -L "$fallback" ]; then
  as_root install -D -m 644 "$ROOT/conf/envs-config.yaml" "$envs"
  echo "placed the example environment file at $envs"
fi

exec "$BUILD_DIR/src/app/teleop" -c conf/config.yaml
