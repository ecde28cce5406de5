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

# ui_prefix DPI: prints a fresh prefix for one scenario at that DPI, so no scenario sees
# what another left behind. Each Wine slot (wine-env.sh) keeps a template per DPI, made on
# first use from the slot's prefix; a scenario's prefix is a copy of the template that
# hard-links drive_c (Wine never rewrites those files in place; installations add new
# ones) and copies the registry files, which wineserver replaces when it saves them.
ui_prefix() {
  local want=$1 slot=${INSTKIT_WINE_SLOT:-x}
  local template="$work/prefix-$slot-$want" prefix="$work/run-$slot"
  "$repo_root/scripts/wineprefix.sh" >&2 || return 1
  (
    exec 9>"$template.lock"
    flock 9
    if [[ ! -f "$template/.ui-ready" ]]; then
      rm -rf "$template"
      mkdir -p "$template"
      cp -al "$base_prefix/drive_c" "$template/drive_c"
      cp -a "$base_prefix/dosdevices" "$base_prefix"/*.reg "$template/"
      if [[ $want != 96 ]]; then
        WINEPREFIX=$template wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$want" /f >/dev/null 2>&1
        WINEPREFIX=$template wineserver -w
      fi
      touch "$template/.ui-ready"
    fi
    if [[ -d $prefix ]]; then WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null; fi
    rm -rf "$prefix"
    mkdir -p "$prefix"
    cp -al "$template/drive_c" "$prefix/drive_c"
    cp -a "$template/dosdevices" "$template"/*.reg "$prefix/"
  ) || return 1
  echo "$prefix"
}
