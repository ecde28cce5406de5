# Sourced by the scripts that run Windows programs: a Wine prefix of the build's own,
# never the user's ~/.wine, and no Wine debug chatter.
instkit_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${INSTKIT_WINEPREFIX:-$instkit_root/build/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko download prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
