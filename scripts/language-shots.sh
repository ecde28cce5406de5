#!/usr/bin/env bash
# Screenshots of every page of the wizard in German, Japanese and Arabic: runs the language
# walk scenarios (tests/ui/languages/walk.uis, which also install and uninstall) under Xvfb
# and prints the paths of the screenshots. Needs the windows preset built (cmake --preset
# windows && cmake --build --preset windows -j2) and scripts/deps.sh's fonts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/wineprefix.sh"
run=(ctest --preset windows -R '^ui_fixtures$|^ui_languages_walk_' --output-on-failure)
# ctest runs the scenarios on two Wine slots at once, each on an Xvfb display of its own.
"$root/scripts/with-displays.sh" 2 "${run[@]}"
for lang in de ja ar; do
  ls "$root"/build/windows/tests/ui/shots/"$lang"-96/walk-"$lang"-page*.png
done
