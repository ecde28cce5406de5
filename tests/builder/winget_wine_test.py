#!/usr/bin/env python3
"""The demo's winget manifest, field by field, against the setup it describes, under Wine.

instkit.exe builds the demo with no --stub and no --uninstaller (it finds both next to
itself) and writes the winget manifest of that setup. The three files are read with a YAML
library, and then:
  - identity: the three files name one package and version, schema 1.6.0, their types;
  - the file: InstallerSha256 is the setup's SHA-256, InstallerUrl the URL given;
  - the texts: License and ShortDescription are the manifest's [publish] texts;
  - the switches: Silent, InstallLocation and Log, their tokens replaced by a folder and a
    log file with blanks in their names, are the command line winget would run; run as
    written, the setup installs there, silently, writes that log and ends with 0;
  - Add/Remove Programs: the key the run made, under the scope's root, is named by
    ProductCode and holds AppsAndFeaturesEntries' DisplayName, DisplayVersion and
    Publisher, which the locale file's Publisher and PackageName repeat;
  - the exit codes: each one a caller can provoke without a window (a failed install, an
    unusable switch, a damaged package, no space, a refused downgrade) comes back as the
    code ExpectedReturnCodes lists with that meaning; the whole list is the setup's codes.
    A cancel needs the wizard's window and a restart a file in use: the UI scenarios and
    the restart tests give those two; here their entries are only checked for presence.
The product is removed again by its uninstaller at the end.

Usage: winget_wine_test.py INSTKIT_EXE RUN_COMMAND_LINE_EXE
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

import yaml

instkit, runner = sys.argv[1], sys.argv[2]
root = Path(__file__).resolve().parents[2]
env = dict(os.environ)
env["WINEPREFIX"] = os.environ.get("INSTKIT_WINEPREFIX", str(root / "build" / "wineprefix"))
env["WINEDEBUG"] = "-all"
env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
subprocess.run(["bash", str(root / "scripts" / "wineprefix.sh")], env=env, check=True)
drive_c = Path(env["WINEPREFIX"]) / "drive_c"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def winpath(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine(*args):
    """Runs a Windows program; its output goes through files, since a wineserver the call
    starts would hold a pipe open after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(["wine", *args], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
        subprocess.run(["wineserver", "-w"], env=env)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, code, out.read().decode("utf-8", "replace"),
                                           err.read().decode("utf-8", "replace"))


def run_line(work, line):
    """Runs a Windows command line as written; its exit code."""
    (work / "command.txt").write_text(line, encoding="utf-8")
    return wine(runner, winpath(work / "command.txt")).returncode


def registry_values(key):
    """The REG_SZ values of a key as `reg query` prints them; None when there is no key."""
    done = wine("reg", "query", key)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1] == "REG_SZ":
            values[parts[0]] = parts[2]
    return values


test_root = drive_c / "Winget Test"
product_key = None
# The demo's vendor key stays after its removal (it is shared); it goes again here when
# this test made it.
vendor_key = "HKCU\\Software\\instkit Demo Vendor"
vendor_before = registry_values(vendor_key) is not None
work = Path(tempfile.mkdtemp(prefix="instkit-winget-"))
try:
    shutil.rmtree(test_root, ignore_errors=True)
    (test_root / "install logs").mkdir(parents=True)
    demo = root / "examples" / "demo"
    setup = work / "setup.exe"
    built = wine(instkit, "build", winpath(demo / "demo.toml"), "-o", winpath(setup))
    check(built.returncode == 0, "instkit.exe builds the demo with the stubs next to it: " + built.stderr.strip())
    url = "https://example.org/instkit-demo/1.0.0/setup.exe"
    made = wine(instkit, "winget", winpath(setup), "--url", url, "-o", winpath(work / "manifest"))
    check(made.returncode == 0, "instkit.exe winget: " + made.stderr.strip())
    files = {kind: work / "manifest" / name for kind, name in (
        ("version", "instkit.Demo.yaml"), ("installer", "instkit.Demo.installer.yaml"),
        ("defaultLocale", "instkit.Demo.locale.en-US.yaml"))}
    docs = {kind: yaml.safe_load(path.read_text(encoding="utf-8")) for kind, path in files.items()}
    version, installer, locale = docs["version"], docs["installer"], docs["defaultLocale"]

    # Identity.
    for kind, doc in docs.items():
        check(doc["ManifestType"] == kind and doc["ManifestVersion"] == "1.6.0", f"{kind}: type and schema 1.6.0")
        check(doc["PackageIdentifier"] == version["PackageIdentifier"] and
              doc["PackageVersion"] == version["PackageVersion"], f"{kind}: the same package and version")
    check(version["DefaultLocale"] == locale["PackageLocale"] == "en-US", "the default locale is the locale file's")
    check(installer["InstallerType"] == "exe" and installer["UpgradeBehavior"] == "install", "type exe, upgrade install")

    # The file.
    entry = installer["Installers"][0]
    sha256 = hashlib.sha256(setup.read_bytes()).hexdigest().upper()
    check(entry["InstallerSha256"] == sha256, f"InstallerSha256 {entry['InstallerSha256']} is the setup's {sha256}")
    check(entry["InstallerUrl"] == url and entry["Architecture"] == "x64", "InstallerUrl and Architecture")

    # The texts the manifest gives.
    manifest = tomllib.loads((demo / "demo.toml").read_text(encoding="utf-8"))
    check(locale["License"] == manifest["publish"]["license"], "License is [publish] license")
    check(locale["ShortDescription"] == manifest["publish"]["short_description"],
          "ShortDescription is [publish] short_description")
    check(locale.get("PackageUrl") == manifest["uninstall"]["url"], "PackageUrl is [uninstall] url")

    # The switches, as winget runs them.
    switches = installer["InstallerSwitches"]
    folder = "C:\\Winget Test\\instkit Demo"
    log = "C:\\Winget Test\\install logs\\demo install.log"
    quoted_setup = '"' + winpath(setup) + '"'
    line = " ".join([quoted_setup, switches["Silent"],
                     switches["InstallLocation"].replace("<INSTALLPATH>", folder),
                     switches["Log"].replace("<LOGPATH>", log)])
    check(switches["SilentWithProgress"] == switches["Silent"], "silent with progress is the silent switch")
    code = run_line(work, line)
    check(code == 0, f"{line} ends with 0 (got {code})")
    installed = test_root / "instkit Demo"
    check((installed / "readme.txt").is_file() and (installed / "uninstall.exe").is_file(),
          "the product is in the folder InstallLocation named")
    log_file = test_root / "install logs" / "demo install.log"
    log_text = log_file.read_text(encoding="utf-8") if log_file.is_file() else ""
    check("result 0 installed" in log_text, "the log is where Log named, and says it installed")

    # Add/Remove Programs.
    roots = {"machine": "HKLM", "user": "HKCU"}
    product_key = (roots[installer["Scope"]] + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                   installer["ProductCode"])
    other_key = product_key.replace(roots[installer["Scope"]], roots["user" if installer["Scope"] == "machine" else "machine"], 1)
    values = registry_values(product_key)
    check(values is not None, f"{product_key} exists (Scope {installer['Scope']}, ProductCode)")
    check(registry_values(other_key) is None, f"{other_key} does not")
    arp = installer["AppsAndFeaturesEntries"][0]
    check(arp["ProductCode"] == installer["ProductCode"], "the entry's ProductCode is the installer's")
    for field, value_name in (("DisplayName", "DisplayName"), ("DisplayVersion", "DisplayVersion"),
                              ("Publisher", "Publisher")):
        check(values is not None and values.get(value_name) == arp[field],
              f"AppsAndFeaturesEntries {field} {arp[field]!r} is the key's {values and values.get(value_name)!r}")
    check(arp["DisplayVersion"] == version["PackageVersion"], "DisplayVersion is PackageVersion")
    check(locale["Publisher"] == arp["Publisher"] and locale["PackageName"] == arp["DisplayName"],
          "the locale's Publisher and PackageName are the entry's")

    # The exit codes.
    responses = {item["InstallerReturnCode"]: item["ReturnResponse"] for item in installer["ExpectedReturnCodes"]}
    check(sorted(responses) == [1, 2, 3, 4, 5, 6, 7, 3010], f"the listed codes are the setup's: {sorted(responses)}")
    check(responses.get(2) == "cancelledByUser" and responses.get(3010) == "rebootRequiredToFinish",
          "a cancel and a restart are listed as such")
    (test_root / "Blocked").write_text("a file where the folder should be")
    older_dir = work / "older"
    shutil.copytree(demo, older_dir)
    older_toml = older_dir / "demo.toml"
    older_toml.write_text(older_toml.read_text(encoding="utf-8").replace('version = "1.0.0"', 'version = "0.9.0"'),
                          encoding="utf-8")
    older = work / "older.exe"
    check(wine(instkit, "build", winpath(older_toml), "-o", winpath(older)).returncode == 0, "the older demo builds")
    bare_stub = '"' + winpath(Path(instkit).parent / "setup.exe") + '"'
    location = switches["InstallLocation"]
    provoked = [
        (1, quoted_setup + " " + switches["Silent"] + " " + location.replace("<INSTALLPATH>", "C:\\Winget Test\\Blocked"),
         "custom"),
        (3, quoted_setup + " " + switches["Silent"] + " /NOSUCHSWITCH", "invalidParameter"),
        (4, bare_stub + " " + switches["Silent"], "contactSupport"),
        (5, quoted_setup + " " + switches["Silent"] + " " + location.replace("<INSTALLPATH>", "Q:\\No Drive"),
         "diskFull"),
        (6, '"' + winpath(older) + '" ' + switches["Silent"], "downgrade"),
    ]
    for expected, command, response in provoked:
        got = run_line(work, command)
        check(got == expected and responses.get(expected) == response,
              f"{command} ends with {expected} (got {got}), listed as {responses.get(expected)!r}, meaning {response}")
finally:
    uninstaller = test_root / "instkit Demo" / "uninstall.exe"
    if uninstaller.is_file():
        wine("C:\\Winget Test\\instkit Demo\\uninstall.exe", "/S")
    if product_key and registry_values(product_key) is not None:
        wine("reg", "delete", product_key, "/f")
    if not vendor_before and registry_values(vendor_key) is not None:
        wine("reg", "delete", vendor_key, "/f")
    shutil.rmtree(test_root, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)

print(f"{len(failures)} failed" if failures else "PASS")
sys.exit(1 if failures else 0)
