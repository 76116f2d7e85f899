#!/usr/bin/env bash
# Makes this user's desktop open links of the client's scheme (veskvpn://…)
# with the client: installs assets/desktop/veskvpn.desktop into the user's
# applications folder, pointing Exec at the given veskvpn (default: the one
# in the build tree, else the one on PATH), and makes it the scheme's
# handler through xdg-mime. Nothing outside the user's own folders changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-}
if [ -z "$program" ]; then
  if [ -x "$root/build/src/veskvpn" ]; then program="$root/build/src/veskvpn"; else program=$(command -v veskvpn || true); fi
fi
[ -n "$program" ] && [ -x "$program" ] || { echo "install-url-handler: no veskvpn executable found; pass its path" >&2; exit 1; }
program=$(realpath "$program")
case "$program" in
  *[[:space:]\"\'\`\$\\%]*) echo "install-url-handler: $program holds characters a desktop entry cannot quote here" >&2; exit 1 ;;
esac
command -v xdg-mime >/dev/null || { echo "install-url-handler: xdg-mime is missing (Debian package xdg-utils)" >&2; exit 1; }
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
entry="$apps/veskvpn.desktop"
sed "s|^Exec=veskvpn %u$|Exec=$program %u|" "$root/assets/desktop/veskvpn.desktop" >"$entry.tmp"
chmod 644 "$entry.tmp"
mv "$entry.tmp" "$entry"
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" || true
xdg-mime default veskvpn.desktop x-scheme-handler/veskvpn
echo "install-url-handler: $entry handles veskvpn:// links (xdg-open 'veskvpn://invite?code=FRIEND2024' to try)"
