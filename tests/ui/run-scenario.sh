#!/usr/bin/env bash
# Runs one UI scenario: the driver inside a Wine virtual desktop on the current X
# display, in the chosen language and DPI. Exits 0 when the driver reports success,
# 77 (skipped) when there is no X display, 1 otherwise. Screenshots land in
# WORK/shots/LANG-DPI/.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ui-env.sh"

name=$(basename "$scenario" .uis)
if [[ -z ${DISPLAY:-} ]] || ! xdpyinfo >/dev/null 2>&1; then
  echo "ui: no X display; run the tests under xvfb-run -a (scripts/test.sh does)" >&2
  exit 77
fi

case $lang in
  ru)
    locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' ||
      { echo "ui: the ru_RU.UTF-8 locale is missing; scripts/deps.sh generates it" >&2; exit 1; }
    locale=ru_RU.UTF-8 ;;
  *)
    locale=C.UTF-8
    locale -a 2>/dev/null | grep -qix 'en_US.utf8' && locale=en_US.UTF-8 ;;
esac

prefix=$(ui_prefix "$dpi") || { echo "ui: cannot prepare the Wine prefix" >&2; exit 1; }
shots="$work/shots/$lang-$dpi"
logs="$work/logs"
mkdir -p "$shots" "$logs"
log="$logs/$name-$lang-$dpi.log"
rm -f "$log"

# The Windows date of today, for the install-day value: days since 30 December 1899.
today=$(($(date -u -d "$(date +%F)" +%s) / 86400 + 25569))

desktop="instkit-ui-$lang-$dpi"
# Wine's own desktop integration would mirror the shortcuts the scenarios make into its
# registry and the Linux menus; that is no part of the machine the scenarios compare.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
LC_ALL=$locale LANG=$locale WINEPREFIX=$prefix timeout 540 \
  wine explorer "/desktop=$desktop,1024x768" "$(winpath "$driver")" \
  -D "LANG=$lang" -D "DPI=$dpi" -D "UI=$(winpath "$ui_dir")" \
  -D "PKG=$(winpath "$work/packages")" -D "FIX=$(winpath "$work/fixtures")" \
  -D "DEMO=$(winpath "$repo_root/examples/demo")" -D "TODAY=$today" -D "SHOT=${name}-" \
  -s "$(winpath "$shots")" -o "$(winpath "$log")" "$(winpath "$scenario")" >/dev/null 2>&1
status=$?
# A scenario that overran leaves its programs behind; they all belong to this prefix.
[[ $status -eq 124 ]] && WINEPREFIX=$prefix wineserver -k
# Wine's desktop keeps the server alive a moment; wait so the next scenario starts clean.
WINEPREFIX=$prefix timeout 30 wineserver -w

if [[ -f $log ]]; then cat "$log"; fi
if [[ -f $log ]] && tail -n 1 "$log" | grep -qx 'RESULT PASS'; then
  exit 0
fi
[[ $status -eq 124 ]] && echo "ui: the scenario did not finish in time" >&2
echo "ui: scenario $name ($lang, $dpi DPI) failed; log $log, screenshots $shots" >&2
exit 1
