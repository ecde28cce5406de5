#!/usr/bin/env bash
# Creates the build's own Wine prefix on demand (64-bit). Safe to call concurrently.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
mkdir -p "$(dirname "$WINEPREFIX")"

# A slot's prefix (wine-env.sh) is a copy of the base prefix, made once: cheaper than a
# second wineboot, and every slot starts from the same machine.
if [[ $WINEPREFIX != "$instkit_base_prefix" && -z ${INSTKIT_WINEPREFIX:-} && ! -f "$WINEPREFIX/.instkit-ready" ]]; then
  INSTKIT_WINEPREFIX=$instkit_base_prefix "$0" || exit 1
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f "$WINEPREFIX/.instkit-ready" ]]; then
    rm -rf "$WINEPREFIX"
    exec 8>"$instkit_base_prefix.lock"
    flock 8
    WINEPREFIX=$instkit_base_prefix wineserver --wait || true
    cp -a --reflink=auto "$instkit_base_prefix" "$WINEPREFIX"
    exec 8>&-
  fi
  exit 0
fi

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

# The wizard asks for each CJK language's Windows UI face (program/win32/language_look.h);
# Windows has them, Wine has none. Where a face is missing, Wine's mapper takes the first
# font with the language's character set, which here may be one without Latin letters
# (Droid Sans Fallback). Point the faces at WenQuanYi Zen Hei (fonts-wqy-zenhei: Chinese,
# Japanese kana and Korean with Latin), as a font substitute, the way Windows names one.
if [[ ! -f "$WINEPREFIX/.instkit-cjk-fonts" ]]; then
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for face in 'Meiryo UI' 'Microsoft YaHei UI' 'Microsoft JhengHei UI' 'Malgun Gothic'; do
    wine reg add "$key" /v "$face" /d 'WenQuanYi Zen Hei' /f >/dev/null 2>&1
  done
  wineserver --wait || true
  touch "$WINEPREFIX/.instkit-cjk-fonts"
fi
