#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test picx, and does
# nothing (quickly) when everything is there. Runs apt-get through sudo when not
# root.
set -euo pipefail

packages=(
  cmake make g++ g++-multilib libc6-dbg:i386 googletest
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  adwaita-icon-theme wine wine32:i386 fonts-wine xvfb x11-utils xdotool x11-apps imagemagick fonts-wqy-microhei
  foremost icoutils time jq locales p7zip-full unzip
  libimage-exiftool-perl webp icnsutils libopenjp2-tools libjxl-tools libheif-examples libavif-bin
  dpkg-dev file lintian libstdc++6:i386
  clang-14 libclang-rt-14-dev
  zlib1g-dev zlib1g-dev:i386 libz-mingw-w64-dev
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  missing=("${packages[@]}")
else
  for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  done
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if ((EUID != 0)); then sudo=(sudo); fi

echo "picx: installing ${missing[*]}"
"${sudo[@]}" dpkg --add-architecture i386
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
