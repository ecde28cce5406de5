#!/usr/bin/env bash
# Creates the build's own Wine prefix on demand (64-bit). Safe to call concurrently.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [[ ! -f "$WINEPREFIX/.instkit-ready" ]]; then
  echo "instkit: creating Wine prefix $WINEPREFIX" >&2
  WINEARCH=win64 wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
  [[ -f "$WINEPREFIX/system.reg" ]] || { echo "instkit: wineboot did not create $WINEPREFIX" >&2; exit 1; }
  touch "$WINEPREFIX/.instkit-ready"
fi

# Debian's Wine never looks in its own font folder, so a fresh prefix has no Tahoma and
# no Marlett (title-bar buttons) and falls back to other faces. Windows has both; put
# Wine's copies where every prefix looks, so the wizard is seen as on Windows.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [[ -d /usr/share/wine/fonts && ! -f "$fonts/tahoma.ttf" ]]; then
  mkdir -p "$fonts"
  cp -n /usr/share/wine/fonts/*.ttf "$fonts/"
fi
