#!/usr/bin/env bash
# Installs, from Debian packages, whatever the build, the tests and `make run`
# need and this machine lacks. Idempotent: only packages that `dpkg -s` does not
# report as installed are handed to apt-get.
set -euo pipefail

packages=(
  g++ cmake make ccache pkg-config
  libboost-dev libboost-filesystem-dev libboost-system-dev
  libsoci-dev libpq-dev libssl-dev
  postgresql postgresql-client
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
