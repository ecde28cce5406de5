#!/usr/bin/env bash
# The CI recipe of examples/ci, run here as far as it can be without the CI service: the
# workflow is read as YAML, and its build step's command runs as written in a product's
# repository laid out as the workflow expects (the demo as installer/product.toml), with the
# instkit of the unpacked Debian package on PATH (deb_package_test.sh leaves it) and a
# certificate made for the test as the secrets. The setup and the uninstaller inside it must
# come out signed, the checksum and winget files must match, and neither secret may show in
# the output or stay on disk. (Installing the package and uploading are the service's; the
# install step was run by hand on Debian 12.)
#   ci_recipe_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
unpacked=$build/deb-package-test/unpacked
fail() { echo "ci_recipe: $*" >&2; exit 1; }
[[ -x $unpacked/usr/bin/instkit ]] || fail "no unpacked package in $unpacked (the deb_package test makes it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/installer" "$work/tmp" "$work/cert"
cp -r "$root/examples/demo/." "$repo/installer/"
mv "$repo/installer/demo.toml" "$repo/installer/product.toml"
cp "$root/examples/ci/build-signed-setup.sh" "$repo/installer/"

# The build step of the workflow: its command and the secrets it hands over.
workflow=$root/examples/ci/github-actions.yml
step=$(python3 - "$workflow" <<'PY'
import sys, yaml
flow = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
steps = flow["jobs"]["setup"]["steps"]
build = next(s for s in steps if s.get("name") == "Build and sign the setup")
assert set(build["env"]) >= {"SIGNING_CERT_P12_BASE64", "SIGNING_CERT_PASSWORD"}, build["env"]
assert "secrets.SIGNING_CERT_PASSWORD" in build["env"]["SIGNING_CERT_PASSWORD"]
install = next(s for s in steps if s.get("name") == "Install instkit")
assert "apt-get install" in install["run"] and "instkit_${INSTKIT_VERSION}_amd64.deb" in install["run"]
upload = next(s for s in steps if s.get("uses", "").startswith("actions/upload-artifact"))
assert "dist/setup.exe" in upload["with"]["path"]
print(build["run"])
PY
) || fail "the workflow is not as expected"
echo "ci_recipe: the build step runs: $step"

password='ci pass $word; "quoted" \ back'
(
  cd "$work/cert"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=instkit-ci-test \
    >/dev/null 2>&1
  openssl pkcs12 -export -out cert.p12 -inkey key.pem -in cert.pem -passout "pass:$password"
) || fail "cannot make the test certificate"
p12_base64=$(base64 -w0 "$work/cert/cert.p12")

log=$work/build.log
(
  cd "$repo"
  export PATH="$unpacked/usr/bin:$PATH" TMPDIR=$work/tmp
  export SIGNING_CERT_P12_BASE64=$p12_base64 SIGNING_CERT_PASSWORD=$password
  export WINGET_URL=https://example.org/downloads/v1.0.0/setup.exe
  unset TIMESTAMP_URL INSTKIT_STUBS  # no network here; the stubs come from the package
  bash -c "$step"
) >"$log" 2>&1 || { cat "$log"; fail "the build step failed"; }
cat "$log"

dist=$repo/dist
osslsigncode verify -CAfile "$work/cert/cert.pem" "$dist/setup.exe" >/dev/null || fail "the setup's signature does not verify"
"$unpacked/usr/bin/instkit" extract "$dist/setup.exe" -o "$work/extracted" >/dev/null
osslsigncode verify -CAfile "$work/cert/cert.pem" "$work/extracted/app/uninstall.exe" >/dev/null ||
  fail "the uninstaller in the setup is not signed"
(cd "$dist" && sha256sum -c setup.exe.sha256) || fail "setup.exe.sha256 does not match"
sha=$(sha256sum "$dist/setup.exe" | cut -d' ' -f1)
grep -qi "InstallerSha256: \"\?$sha\"\?$" "$dist/winget/instkit.Demo.installer.yaml" ||
  fail "the winget manifest does not name the signed setup's SHA-256"
if grep -qF -e "$password" -e "${p12_base64:0:40}" "$log"; then fail "a secret shows in the output"; fi
[[ -z $(ls -A "$work/tmp") ]] || fail "the secrets' folder stayed: $(ls -A "$work/tmp")"
echo "ci_recipe: PASS"
