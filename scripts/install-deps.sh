#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tonwerk needs, when they are missing.
# Non-interactive and idempotent; works as root or through sudo.
set -euo pipefail

packages=(
  g++ clang clang-format cmake ninja-build make pkg-config git libclang-rt-dev
  liblua5.1-0-dev lua5.1 luajit
  libpugixml-dev libvorbis-dev libogg-dev libsnappy-dev libsdl2-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenal-dev sox
  luarocks dpkg-dev libxml2-utils
  pulseaudio pulseaudio-utils
  groff-base man-db
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
