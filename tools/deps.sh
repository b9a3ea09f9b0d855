#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # the graphics benchmark compares with pixman
  libpixman-1-dev
  # network play: the TCP/IP provider and the network benchmark run on ENet
  libenet-dev
  libasmjit-dev  # the renderer encodes its generated span code with AsmJit
  # the wave tests check files with sox, the bitmap tests with ImageMagick
  sox imagemagick
  # the SDL2 host's test: a virtual X server, its fonts (message boxes) and
  # the client libraries that read the screen and make input
  xvfb xauth xfonts-base libx11-dev libxtst-dev
  # the fuzz targets (tools/fuzz.sh): clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
