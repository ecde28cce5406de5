#!/usr/bin/env bash
# setup.exe and uninstall.exe started from a folder that holds planted DLLs, as a Downloads
# folder would, under Wine's call trace (+relay) and load trace (+loaddll):
#   - the restriction of the DLL search (HardenProcess) is the first thing each program
#     does: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) comes before its first
#     CreateWindowExW, its first CoInitializeEx/OleInitialize and its first call into
#     comctl32;
#   - no planted DLL is loaded: version.dll and uxtheme.dll, asked for by system DLLs
#     before the entry point, and msimg32.dll, which uxtheme delay-loads on first paint.
#     Under Wine the manifest's loadFrom redirections answer all three (Wine's delay-loads
#     ignore the default DLL directories; Windows honours them, and dll_search_test.cpp
#     checks them on a plain load by name). The setup runs until that last load, so its
#     window is up and painted.
# A control run of a program without any of this (Wine's own cmd.exe, copied beside the
# planted DLLs) must take the planted version.dll: it shows that the plants are live.
# Usage: dll_search_wine_test.sh SETUP_EXE UNINSTALL_EXE
set -uo pipefail
setup=$1
uninstall=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
"$here/../../scripts/wineprefix.sh"

id="instkit-dll-test-$$"
root="$WINEPREFIX/drive_c/$id"
system32="$WINEPREFIX/drive_c/windows/system32"
failures=0
pids=()

relay_key='HKCU\Software\Wine\Debug'
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$root"
  wine reg delete "$relay_key" /v RelayInclude /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# +relay traces only the calls the checks look at: a whole trace of the window is a few
# million lines and takes half a minute.
wine reg add "$relay_key" /v RelayInclude /t REG_SZ /f /d \
  "kernel32.SetDefaultDllDirectories;kernelbase.SetDefaultDllDirectories;combase.CoInitializeEx;ole32.CoInitializeEx;ole32.OleInitialize;user32.CreateWindowExW;comctl32.*" \
  >/dev/null || fail "cannot set the relay filter"

mkdir -p "$root"
cp "$setup" "$root/setup.exe"
cp "$uninstall" "$root/uninstall.exe"
cp "$system32/cmd.exe" "$root/control.exe"
# Wine's own copies: they work where the real ones would, so a program that takes one
# runs on as if nothing happened, the way a planted DLL that forwards to the real one does.
for dll in version uxtheme msimg32; do cp "$system32/$dll.dll" "$root/$dll.dll"; done

# Runs a program of the folder under the traces and prints, in order, the events of its
# own process: "harden", "com", "window", "comctl32", "planted NAME" and "stop" when a
# line matches STOP (then the program is ended). Without STOP the program runs to its end.
# Usage: trace PROGRAM STOP [ARGUMENTS...]
trace() {
  local program=$1 stop=$2
  shift 2
  local fifo="$root/trace.fifo"
  rm -f "$fifo"
  mkfifo "$fifo"
  (cd "$root" && WINEDEBUG=+relay,+loaddll exec timeout 60 wine "$program" "$@" >/dev/null 2>"$fifo") &
  local wine_pid=$!
  pids+=("$wine_pid")
  awk -v program="$program" -v folder="$id" -v stop="$stop" '
    # The process is the one that loads the program itself.
    pid == "" && /trace:loaddll:.*Loaded L"/ && index(tolower($0), "\\\\" tolower(program) "\"") {
      pid = substr($0, 1, index($0, ":") - 1) ":"
    }
    pid == "" || index($0, pid) != 1 { next }
    /Call (KERNEL32|kernelbase)\.SetDefaultDllDirectories\(00000800\)/ { print "harden" }
    /Call (combase|ole32)\.(CoInitializeEx|OleInitialize)\(/ { print "com" }
    /Call user32\.CreateWindowExW\(/ { print "window" }
    /Call comctl32\./ { print "comctl32" }
    /trace:loaddll:.*Loaded L"/ && index(tolower($0), tolower(folder)) && !index(tolower($0), tolower(program)) {
      match($0, /[^\\]+\.(dll|drv)"/)
      print "planted " tolower(substr($0, RSTART, RLENGTH - 1))
    }
    stop != "" && $0 ~ stop { print "stop"; exit }
  ' <"$fifo" | uniq
  kill "$wine_pid" 2>/dev/null
  wait "$wine_pid" 2>/dev/null
  rm -f "$fifo"
}

# Checks a program's events: the search restricted before anything else listed; no
# planted DLL; the stop line seen when one was asked for.
check() {
  local name=$1 stop=$2 events=$3
  local first
  first=$(head -n 1 <<<"$events")
  [[ "$first" == "harden" ]] || fail "$name: the first event is \"$first\", not SetDefaultDllDirectories"
  grep -q '^planted ' <<<"$events" && fail "$name loaded planted DLLs: $(grep '^planted ' <<<"$events" | tr '\n' ' ')"
  [[ -z "$stop" ]] || grep -qx stop <<<"$events" || fail "$name: the trace ended before $stop"
}

# The control: a program without the defences takes the planted version.dll.
control=$(trace control.exe "" /c exit)
grep -qx 'planted version.dll' <<<"$control" ||
  fail "the control run did not load the planted version.dll: the plants prove nothing"

# The wizard, until uxtheme delay-loads msimg32 to paint it. COM and the window come after.
events=$(trace setup.exe 'Loaded L".*msimg32\.dll"')
echo "setup.exe: $(tr '\n' ' ' <<<"$events")"
check setup.exe msimg32 "$events"
for event in com window comctl32; do
  grep -qx "$event" <<<"$events" || fail "setup.exe: no $event in the trace"
done

# The uninstaller without a log, silent: it ends by itself (no log to remove from).
events=$(trace uninstall.exe "" /S)
echo "uninstall.exe /S: $(tr '\n' ' ' <<<"$events")"
check uninstall.exe "" "$events"
grep -qx comctl32 <<<"$events" || fail "uninstall.exe: no call into comctl32 in the trace"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "ok"
