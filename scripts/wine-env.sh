# Sourced by the scripts that run Windows programs: a Wine prefix of the build's own,
# never the user's ~/.wine, and no Wine debug chatter.
instkit_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
instkit_base_prefix="$instkit_root/build/wineprefix"
export WINEPREFIX="${INSTKIT_WINEPREFIX:-$instkit_base_prefix}"
# ctest runs the Windows tier on several Wine slots at once (tests/wine-slots.json): a test
# given slot N runs in a prefix of that slot's own, a copy of the base prefix, and on the
# X display the test command started for that slot (INSTKIT_DISPLAY_N), so two tests
# never share a wineserver, a registry or a screen.
if [[ -z ${INSTKIT_WINEPREFIX:-} && ${CTEST_RESOURCE_GROUP_0_WINE:-} =~ id:([0-9]+) ]]; then
  export INSTKIT_WINE_SLOT=${BASH_REMATCH[1]}
  export WINEPREFIX="$instkit_base_prefix-$INSTKIT_WINE_SLOT"
  instkit_display_var=INSTKIT_DISPLAY_$INSTKIT_WINE_SLOT
  if [[ -n ${!instkit_display_var:-} ]]; then export DISPLAY=${!instkit_display_var}; fi
fi
export WINEDEBUG=-all
# No Mono or Gecko download prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
