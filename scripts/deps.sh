#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# apt is only called when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache mold git
  libgrpc++-dev libgrpc-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libboost-dev libssl-dev openssl libyaml-cpp-dev nlohmann-json3-dev
  libpugixml-dev libtomlplusplus-dev
  libre2-dev libicu-dev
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
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
