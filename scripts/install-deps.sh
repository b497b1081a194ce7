#!/usr/bin/env bash
# Installs, from Debian packages, whatever the build, the tests and `make run`
# need and this machine lacks. Idempotent: only packages that dpkg does not
# report as installed are handed to apt-get.
#
#   install-deps.sh          what `make test`, `make run` and `make bench` need
#   install-deps.sh armhf    that, and the 32-bit ARM cross compiler, the armhf
#                            libraries (Debian multiarch) and qemu-user, for
#                            `make check-armhf`
#   install-deps.sh fuzz     that, and clang with its sanitizer and libFuzzer
#                            runtimes, for `make fuzz`
set -euo pipefail

packages=(
  g++ cmake make ccache pkg-config
  libboost-dev libboost-filesystem-dev libboost-system-dev
  libsoci-dev libpq-dev libssl-dev
  postgresql postgresql-client
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 util-linux
)

armhf=0
fuzz=0
[ "${1:-}" = "armhf" ] && armhf=1
[ "${1:-}" = "fuzz" ] && fuzz=1
armhf_libs=(
  libboost-dev libboost-filesystem-dev libboost-system-dev
  libsoci-dev libpq5 libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [ $armhf -eq 1 ]; then
  packages+=(g++-arm-linux-gnueabihf qemu-user)
  for p in "${armhf_libs[@]}"; do packages+=("$p:armhf"); done
fi
if [ $fuzz -eq 1 ]; then
  packages+=(clang libclang-rt-dev)
fi

# Whether a package, NAME or NAME:ARCH, is installed for that architecture
# (the native one by default). Once armhf is added, a library installed for
# both is ambiguous to `dpkg -s NAME`, so the instances are listed instead.
installed() {
  local name=$1 arch
  arch=$(dpkg --print-architecture)
  if [[ $1 == *:* ]]; then name=${1%%:*}; arch=${1#*:}; fi
  dpkg-query -W -f '${Architecture} ${db:Status-Status}\n' "$name" 2>/dev/null |
    grep -Eqx "($arch|all) installed"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if [ $armhf -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo dpkg --add-architecture armhf
  fi
  $sudo apt-get update -qq </dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# libpq-dev cannot be installed for two architectures at once, and its
# headers differ between them (pg_config_ext.h names the 64-bit integer
# type), so the armhf package is unpacked into a directory of its own,
# beside the installed libpq5:armhf of the same version.
if [ $armhf -eq 1 ]; then
  libpq_dir=${PELORIN_ARMHF_LIBPQ:-/opt/pelorin-armhf/libpq-dev}
  version=$(dpkg-query -W -f '${Version}' libpq5:armhf)
  if [ "$(cat "$libpq_dir/version" 2>/dev/null)" != "$version" ]; then
    echo "install-deps: unpacking libpq-dev:armhf $version into $libpq_dir"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$scratch"; fi
    (cd "$scratch" && apt-get download -qq "libpq-dev:armhf=$version" </dev/null)
    $sudo rm -rf "$libpq_dir"
    $sudo mkdir -p "$libpq_dir"
    $sudo dpkg-deb -x "$scratch"/libpq-dev_*_armhf.deb "$libpq_dir"
    echo "$version" | $sudo tee "$libpq_dir/version" >/dev/null
  fi
fi
