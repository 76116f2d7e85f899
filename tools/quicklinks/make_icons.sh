#!/bin/sh
# Builds and runs the quick-link icon maker, writing the 20 monogram tiles
# to assets/images/quick_links/. Needs Qt 6 Gui and the Noto CJK fonts.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
g++ -std=c++20 -fPIC -O1 -o "$work/make_quick_link_icons" "$root/tools/quicklinks/make_quick_link_icons.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/make_quick_link_icons" "$root/assets/images/quick_links"
echo "wrote $(ls "$root/assets/images/quick_links" | grep -c '\.png$') icons to assets/images/quick_links"
