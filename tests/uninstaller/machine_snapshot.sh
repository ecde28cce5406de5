# Sourced by the Wine scenario scripts that compare whole machines. Needs $drive (the
# prefix's drive_c) and wine on the PATH.
#
# machine_snapshot PREFIX [KEY_PART...]: everything that can tell two machines apart, as
# PREFIX.files (every path below drive C: with its size, Wine's own folder aside) and
# PREFIX.HKCU.txt, PREFIX.HKLM.txt (both hives as exported, blank lines dropped). Wine
# rewrites its display driver's keys at every start, so keys whose path holds
# \Control\Video\ are left out, with those holding any further KEY_PART given.
winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

machine_snapshot() {
  local prefix=$1 hive
  shift
  local skip='index($0, "\\Control\\Video\\") > 0'
  for part in "$@"; do skip+=" || index(\$0, \"$part\") > 0"; done
  (cd "$drive" && find . -path ./windows -prune -o -printf '%p %s\n' | LC_ALL=C sort) >"$prefix.files"
  for hive in HKCU HKLM; do
    wine reg export "$hive" "$(winpath "$prefix.$hive")" /y >/dev/null 2>&1
    iconv -f UTF-16 -t UTF-8 <"$prefix.$hive" 2>/dev/null | tr -d '\r' | grep -v '^$' |
      awk "/^\\[/ { skip = $skip } !skip && !/^\"DriverDateData\"=/" >"$prefix.$hive.txt"
  done
}
