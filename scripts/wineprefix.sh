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
