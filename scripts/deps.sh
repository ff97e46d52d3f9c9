#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# apt is only called when something is missing.
set -euo pipefail
source "$(dirname "$0")/env.sh"

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache mold git
  libgrpc++-dev libgrpc-dev protobuf-compiler-grpc libprotobuf-dev libprotoc-dev protobuf-compiler
  libboost-dev libssl-dev openssl libyaml-cpp-dev nlohmann-json3-dev
  libpugixml-dev libtomlplusplus-dev
  libre2-dev libicu-dev
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  mariadb-server libmariadb-dev
  golang-github-grpc-ecosystem-grpc-gateway-dev
  ca-certificates
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
