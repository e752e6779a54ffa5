#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need.
# Idempotent: installs only what is missing and asks for nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 git
  googletest libgtest-dev libbenchmark-dev
  juce-modules-source
  zlib1g-dev libexpat1-dev libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libfftw3-dev libzita-convolver-dev libmysofa-dev libsndfile1-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth libxtst-dev
  dragonfly-reverb-vst
  sox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
