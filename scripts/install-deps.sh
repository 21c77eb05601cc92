#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Safe to run any number of times; needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  # build and test tools; ccache keeps the CI builds' objects between runs, mold links them
  build-essential cmake ninja-build pkg-config git ccache mold
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2
  # reference tools the media tests and benchmarks compare against
  sox ffmpeg lame twolame
  # libraries the service calls
  libssl-dev libopus-dev libsoxr-dev libmp3lame-dev libtwolame-dev libspandsp-dev
  libboost-dev libboost-system-dev libwebrtc-audio-processing-dev libdw-dev
  # sound cards through ALSA; the tests compare the device names with alsa-utils' listings
  libasound2-dev alsa-utils
  # test reference tools; espeak-ng speaks the voices of the echo cancellation measurements
  ffmpeg openssl tshark espeak-ng
  # GStreamer: an independent RTP sender and receiver (Opus over UDP) for the RTP graph
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # plotting the stretch buffers' fill and ratio (scripts/plot-stretch.sh)
  gnuplot-nox
  # benchmark-only reference
  nlohmann-json3-dev libsqlite3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
