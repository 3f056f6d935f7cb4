# shellcheck shell=bash disable=SC2034  # what it sets is read by the scripts that source it
# The plumbing of a session of the real program on a virtual display, shared by the scripts that
# drive it (run.sh, bench/memory_at_rest.sh, bench/window_bench.sh, tests/e2e/end_to_end.sh):
#
#   session_begin TEMPLATE [HOOK]   a temporary folder ($work, from mktemp TEMPLATE.XXXXXX in
#                                   $TMPDIR or /tmp) and the traps that end the session: on EXIT
#                                   HOOK runs first (if given: a command, e.g. to keep files), then
#                                   descriptors 7 and 8 close, every tracked process is ended and
#                                   waited for, and the folder goes; INT and TERM exit with 130,
#                                   which runs the same.
#   session_track_pid PID           ends PID with the session.
#   session_start_standin SECONDS [OPTION...]
#                                   standin/resolver_standin.py with the options, its input a fifo
#                                   held open on descriptor 7 (it ends when the script does, however
#                                   that happens), its output in $work/standin.out; waits at most
#                                   SECONDS for its READY line and sets session_ready (the line),
#                                   session_resolver_host and session_ad_page.
#   session_start_display SECONDS   Xvfb (1024x768x24, no TCP) on the first free display, which it
#                                   names on descriptor 8; waits at most SECONDS for it and exports
#                                   DISPLAY. Its log is $work/xvfb.log.
#   session_wait_for_window SECONDS polls for the visible main window for at most SECONDS and sets
#                                   window (its id) and, from its geometry, X and Y (the client
#                                   area's origin), WIDTH and HEIGHT.
#
# Contract: source it after `set -uo pipefail` (or -euo) and before anything is started; call
# session_begin once, in the script's own shell (not in a subshell or command substitution), before
# the other functions. Descriptors 7 and 8 belong to it. The functions return 0 on success and
# otherwise 1 with the reason in session_error, so that each script reports failures in its own
# words ("... || fail "$session_error""). Every wait is bounded. Nothing here prints on success.

session_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
session_error=""
session_ready="" session_resolver_host="" session_ad_page=""
window="" X="" Y="" WIDTH="" HEIGHT=""
session_pids=()
session_hook=""

session_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || { session_error="no temporary folder"; return 1; }
  session_hook=${2:-}
  trap session_end EXIT
  trap 'exit 130' INT TERM
}

# The EXIT trap; safe under set -e (nothing in it stops it half-way).
# shellcheck disable=SC2317  # called by the trap
session_end() {
  if [ -n "$session_hook" ]; then eval "$session_hook" || true; fi
  exec 7>&- 8>&-
  local pid
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

session_track_pid() { session_pids+=("$1"); }

session_start_standin() {
  local seconds=$1
  shift
  mkfifo "$work/standin.in" || { session_error="no fifo for the stand-in"; return 1; }
  python3 "$session_root/standin/resolver_standin.py" "$@" <"$work/standin.in" \
    >"$work/standin.out" 2>&1 &
  session_track_pid $!
  exec 7>"$work/standin.in"
  local _
  for _ in $(seq 1 $((seconds * 10))); do grep -q '^READY' "$work/standin.out" && break; sleep 0.1; done
  session_ready=$(grep '^READY' "$work/standin.out") ||
    { session_error="the stand-in did not start: $(cat "$work/standin.out")"; return 1; }
  session_resolver_host=$(sed -n 's/.* resolver-host=\([^ ]*\).*/\1/p' <<<"$session_ready")
  session_ad_page=$(sed -n 's/.* ad-page=\([^ ]*\).*/\1/p' <<<"$session_ready")
}

session_start_display() {
  local seconds=$1 _
  exec 8>"$work/display"
  Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  session_track_pid $!
  for _ in $(seq 1 $((seconds * 10))); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { session_error="Xvfb did not start: $(cat "$work/xvfb.log")"; return 1; }
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
}

# Polled rather than waited for with --sync: a window that goes away between being listed and
# being asked about (the web engine makes and drops some) ends a --sync search with an X error.
session_wait_for_window() {
  local seconds=$1 _
  window=""
  for _ in $(seq 1 $((seconds * 2))); do
    window=$(xdotool search --onlyvisible --name '^Quillmarsh  Vantorel$' 2>/dev/null | head -n 1) ||
      window=""
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { session_error="the window did not appear"; return 1; }
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window") ||
    { session_error="the window's geometry could not be read"; return 1; }
  eval "$geometry"  # WINDOW, X, Y, WIDTH, HEIGHT, SCREEN
}
