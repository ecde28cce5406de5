# Sourced by the UI scripts: argument parsing, Windows paths, and the Wine prefixes
# the scenarios run in (one per DPI setting, each a cheap copy of the build's prefix).

ui_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$ui_dir/../.." && pwd)
source "$repo_root/scripts/wine-env.sh"
base_prefix=$WINEPREFIX

driver="" instkit="" stub="" uninstaller="" work="" scenario="" lang=en dpi=96
while [[ $# -gt 0 ]]; do
  case $1 in
    --driver) driver=$2; shift 2 ;;
    --instkit) instkit=$2; shift 2 ;;
    --stub) stub=$2; shift 2 ;;
    --uninstaller) uninstaller=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    --lang) lang=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    *) echo "ui: unknown argument $1" >&2; exit 2 ;;
  esac
done

abs() { if [[ -n $1 ]]; then realpath -m "$1"; fi; }
driver=$(abs "$driver") instkit=$(abs "$instkit") stub=$(abs "$stub") work=$(abs "$work")
uninstaller=$(abs "$uninstaller")
scenario=$(abs "$scenario")

# Z: is the Linux root in every Wine prefix.
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

# Runs a Windows console program of the build (instkit.exe) in the base prefix.
run_windows_tool() { "$repo_root/scripts/wine-run" "$@"; }

# ui_prefix DPI: prints the prefix for that DPI, creating it on first use. The copy
# hard-links drive_c (Wine never rewrites those files in place; installations add new
# ones) and copies the registry files, which wineserver replaces when it saves them.
ui_prefix() {
  local want=$1 prefix="$work/prefix-$1"
  "$repo_root/scripts/wineprefix.sh" >&2 || return 1
  (
    exec 9>"$prefix.lock"
    flock 9
    if [[ ! -f "$prefix/.ui-ready" ]]; then
      rm -rf "$prefix"
      mkdir -p "$prefix"
      cp -al "$base_prefix/drive_c" "$prefix/drive_c"
      cp -a "$base_prefix/dosdevices" "$base_prefix"/*.reg "$prefix/"
      if [[ $want != 96 ]]; then
        WINEPREFIX=$prefix wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$want" /f >/dev/null 2>&1
        WINEPREFIX=$prefix wineserver -w
      fi
      touch "$prefix/.ui-ready"
    fi
  ) || return 1
  echo "$prefix"
}
