#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Safe to run again: only missing packages are installed. Never installs nodejs/npm.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build git
  clang libclang-rt-14-dev llvm
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libx11-dev libxext-dev libxrandr-dev libxtst-dev libxi-dev libxcomposite-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-render0-dev libx11-xcb-dev libxkbcommon-dev
  libsecret-1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libpng-dev libjpeg62-turbo-dev libbrotli-dev libsodium-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils xcompmgr
  dbus dbus-x11 gnome-keyring libsecret-tools
  at-spi2-core python3-gi gir1.2-atspi-2.0
  webkit2gtk-driver minisign python3
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
      echo "Missing packages: ${missing[*]}" >&2
      echo "Run as root or install sudo." >&2
      exit 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node 20.19 or later is expected on the machine (Debian's own Node is too old).
if ! command -v node >/dev/null 2>&1; then
  echo "Node.js 20.19 or later is required (not found). Install it from your Node.js distribution; Debian 12's nodejs package is too old." >&2
  exit 1
fi
ver=$(node --version | sed 's/^v//')
major=${ver%%.*}; rest=${ver#*.}; minor=${rest%%.*}
if [ "$major" -lt 20 ] || { [ "$major" -eq 20 ] && [ "$minor" -lt 19 ]; }; then
  echo "Node.js 20.19 or later is required (found v$ver)." >&2
  exit 1
fi
