#!/bin/sh
# Builds and runs the tray image maker, writing the three tray images to
# assets/icons/tray/ from assets/images/logo.svg. Needs Qt 6 Gui and Svg.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
g++ -std=c++20 -fPIC -O1 -o "$work/make_tray_icons" "$root/tools/tray/make_tray_icons.cpp" \
    $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
QT_QPA_PLATFORM=offscreen "$work/make_tray_icons" "$root/assets/images/logo.svg" "$root/assets/icons/tray"
echo "wrote $(ls "$root/assets/icons/tray" | grep -c '\.png$') images to assets/icons/tray"
