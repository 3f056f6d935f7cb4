#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in a prefix of the build's own: the test
# runner's cross-compiling emulator. The prefix is made once (under a lock, as CTest starts many
# programs at once); the runtime installers Wine would offer are switched off and its debug output
# is silenced, so that a program's output is its own.
#
# Usage: scripts/wine_run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
prefix=${1:?usage: wine_run.sh PREFIX PROGRAM [ARGUMENTS...]}
shift
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || { echo "wine_run: no Wine at $loader (scripts/install-deps.sh --windows)" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$loader" wineboot -i >/dev/null 2>&1
  ) 9>"$prefix.lock"
fi
exec "$loader" "$@"
