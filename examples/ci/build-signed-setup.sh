#!/usr/bin/env bash
# Builds a product's setup with the installed instkit, signs it (and the uninstaller it
# packs) with osslsigncode, checks it, and writes its SHA-256 beside it; with WINGET_URL
# also the winget manifest of the setup. The CI workflow beside this file runs it; it runs
# the same on a publisher's own Debian machine.
#
#   build-signed-setup.sh MANIFEST OUTPUT_DIR
#
# From the environment (the CI's secrets; never written to the log):
#   SIGNING_CERT_P12_BASE64  the code-signing certificate and key, a PKCS#12 file in base64
#   SIGNING_CERT_PASSWORD    its password
#   TIMESTAMP_URL            optional: an RFC 3161 time-stamping service
#   WINGET_URL               optional: where users will download the setup; writes OUTPUT_DIR/winget
# Writes OUTPUT_DIR/setup.exe and OUTPUT_DIR/setup.exe.sha256.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: build-signed-setup.sh MANIFEST OUTPUT_DIR" >&2; exit 2; }
manifest=$1 out=$2
: "${SIGNING_CERT_P12_BASE64:?the signing certificate (PKCS#12, base64) is not set}"
: "${SIGNING_CERT_PASSWORD:?the password of the signing certificate is not set}"

# The installed builder and its stubs, of one version (it says which, and fails otherwise).
instkit --version

# The secrets go to files only this user can read, in a folder removed on every exit;
# osslsigncode reads the password from its file, so it is on no command line.
secrets=$(mktemp -d)
trap 'rm -rf "$secrets"' EXIT
chmod 700 "$secrets"
(
  umask 077
  printf '%s' "$SIGNING_CERT_P12_BASE64" | base64 -d >"$secrets/cert.p12"
  printf '%s' "$SIGNING_CERT_PASSWORD" >"$secrets/password"
)
sign="osslsigncode sign -pkcs12 $(printf %q "$secrets/cert.p12") -readpass $(printf %q "$secrets/password") -h sha256"
if [[ -n ${TIMESTAMP_URL:-} ]]; then sign+=" -ts $(printf %q "$TIMESTAMP_URL")"; fi
sign+=" -in {file} -out {out}"

mkdir -p "$out"
instkit build "$manifest" -o "$out/setup.exe" --sign "$sign"
instkit verify "$out/setup.exe"
instkit list --json "$out/setup.exe" | grep -q '"signed":true' || { echo "the setup is not signed" >&2; exit 1; }
(cd "$out" && sha256sum setup.exe >setup.exe.sha256)
if [[ -n ${WINGET_URL:-} ]]; then
  instkit winget "$out/setup.exe" --url "$WINGET_URL" -o "$out/winget"
fi
echo "built and signed $out/setup.exe"
