#!/usr/bin/env bash
# with-displays.sh N COMMAND...: runs COMMAND with N X displays of its own (Xvfb, 1024x768,
# 24 bits), one per Wine slot: INSTKIT_DISPLAY_0 .. INSTKIT_DISPLAY_{N-1} name them, and
# DISPLAY is the first. The servers stop when COMMAND ends; exits with COMMAND's status.
set -uo pipefail
count=$1
shift
pids=()
stop() { if [[ ${#pids[@]} -gt 0 ]]; then kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null; fi; }
trap stop EXIT
for ((i = 0; i < count; i++)); do
  numfile=$(mktemp)
  # -displayfd: the server takes the first free display number and writes it back.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [[ -s $numfile ]] && break; sleep 0.1; done
  number=$(tr -dc 0-9 <"$numfile")
  rm -f "$numfile"
  [[ -n $number ]] || { echo "with-displays: Xvfb did not start" >&2; exit 1; }
  export "INSTKIT_DISPLAY_$i=:$number"
  [[ $i -eq 0 ]] && export DISPLAY=:$number
done
"$@"
