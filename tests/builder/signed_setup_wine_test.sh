#!/usr/bin/env bash
# A signed setup under Wine: instkit.exe builds a setup from the real wizard stub,
# osslsigncode signs it with a certificate made here, and then osslsigncode verifies
# it, instkit.exe still verifies and lists it, and install-runner.exe installs it.
# Exits 77 (skipped) when openssl or osslsigncode is missing.
# Usage: signed_setup_wine_test.sh INSTKIT_EXE SETUP_STUB_EXE INSTALL_RUNNER_EXE
set -uo pipefail
instkit=$1
stub=$2
runner=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in openssl osslsigncode; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing, the signed setup is not tested (scripts/deps.sh installs it)"
    exit 77
  fi
done
source "$here/../../scripts/wine-env.sh"
"$here/../../scripts/wineprefix.sh"

id="instkit-signed-test-$$"
work=$(mktemp -d)
root="$WINEPREFIX/drive_c/$id"
key="HKCU\\Software\\$id"
failures=0
cleanup() {
  rm -rf "$work" "$root"
  wine reg delete "$key" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

printf 'signed payload\r\n' >"$work/readme.txt"
cat >"$work/product.toml" <<TOML
title = "Signed product"
default_folder = 'C:\\$id'
log_folder = "app"

[[file]]
id = "readme"
source = "readme.txt"
folder = "app"

[[key]]
id = "product"
parent = "HKEY_CURRENT_USER"
path = 'Software\\$id'
remove = true

[[value]]
key = "product"
name = "InstallFolder"
kind = "install_folder"
TOML

(cd "$work" && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj /CN=instkit-test >/dev/null 2>&1 &&
  openssl pkcs12 -export -out cert.p12 -inkey key.pem -in cert.pem -passout pass:secret) ||
  { echo "FAIL: openssl could not make the test certificate"; exit 1; }

wine "$instkit" build "Z:$work/product.toml" -o "Z:$work/setup.exe" --stub "Z:$stub" >/dev/null ||
  { echo "FAIL: instkit.exe build"; exit 1; }
osslsigncode sign -pkcs12 "$work/cert.p12" -pass secret -n "Signed product" \
  -in "$work/setup.exe" -out "$work/signed.exe" >/dev/null || { echo "FAIL: osslsigncode sign"; exit 1; }

osslsigncode verify -CAfile "$work/cert.pem" "$work/signed.exe" >/dev/null 2>&1 ||
  fail "osslsigncode verify refuses the signed setup"
wine "$instkit" verify "Z:$work/signed.exe" >/dev/null 2>&1 || fail "instkit.exe verify refuses the signed setup"
json=$(wine "$instkit" list --json "Z:$work/signed.exe" 2>/dev/null | tr -d '\r')
[[ $json == *'"signed":true'* && $json == *'"title":"Signed product"'* ]] || fail "list --json: $json"

out=$(wine "$runner" "Z:$work/signed.exe" --folder "C:\\$id" --name User --org Org --lang en 2>&1)
rc=$?
last=$(printf '%s\n' "$out" | tr -d '\r' | tail -n 1)
[[ $rc -eq 0 && $last == "result: Done" ]] || fail "install-runner on the signed setup: exit $rc, '$last'"
[[ -f $root/readme.txt ]] || fail "the signed setup did not install readme.txt"
[[ -f $root/Uninstall.udf ]] || fail "the signed setup saved no Uninstall.udf"
wine reg query "$key" /v InstallFolder 2>/dev/null | tr -d '\r' | grep -q "C:\\\\$id" ||
  fail "the signed setup did not write its registry value"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "signed setup: verified by osslsigncode, read by instkit.exe, installed by install-runner.exe"
