#!/usr/bin/env bash
# Brings a Debian 12 machine to everything instkit's builds and tests need.
# Idempotent: when every package is present it prints nothing and installs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev zlib1g-dev libtomlplusplus-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 xvfb xauth x11-utils imagemagick
  liblnk-utils icoutils locales python3 python3-yaml
  osslsigncode openssl
  nsis
  lzma-dev
  dpkg-dev file
  fonts-wqy-zenhei fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

# The wizard's Russian scenarios run Wine under LC_ALL=ru_RU.UTF-8.
have_ru_locale() { locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; }

if [[ ${#missing[@]} -eq 0 ]] && have_ru_locale; then exit 0; fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "instkit: run as root or install: ${missing[*]} (and the ru_RU.UTF-8 locale)" >&2; exit 1; }
  sudo=(sudo)
fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "instkit: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if ! have_ru_locale; then
  echo "instkit: generating the ru_RU.UTF-8 locale" >&2
  "${sudo[@]}" sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
fi
