#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need.
# Idempotent: asks dpkg first and only touches apt when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-websockets-dev qt6-httpserver-dev
  libqt6svg6 qt6-qpa-plugins
  qcoro-qt6-dev
  libssl-dev zlib1g-dev libqrencode-dev nlohmann-json3-dev libfontconfig-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  fonts-material-design-icons-iconfont fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth iproute2 util-linux
  zbar-tools
  dbus-daemon xdg-utils
  curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
