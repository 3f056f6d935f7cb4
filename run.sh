#!/usr/bin/env bash
# The project's run command: installs what is missing, builds the tool (the default preset) and
# opens it. Arguments go to the program (vantorel --help lists them).
#
# With no resolver configured (no --resolver-host here, no resolver-host in the settings file) it
# first starts the stand-in of the maker's service on loopback (standin/resolver_standin.py: the
# resolver API over HTTPS, the advertisement page over plain HTTP), points the tool at it through
# the command line, and ends it when the tool ends. With a resolver configured it starts nothing
# else.
#
# With no display (DISPLAY and WAYLAND_DISPLAY unset) it runs the tool on a virtual display of
# its own, presses 解析 once, prints the entry that appears, saves a screenshot of the window and
# prints its path; it exits 0 once an entry with a value came, 1 with the reason otherwise. Every
# wait is bounded.
set -uo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root" || exit 1

say() { echo "run.sh: $*" >&2; }
fail() { say "$*"; exit 1; }
# shellcheck source=scripts/lib/session.sh
source scripts/lib/session.sh

scripts/install-deps.sh || fail "the packages the tool needs could not be installed"

# Configure once; afterwards the build itself notices a changed CMakeLists.txt.
build=build/default
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset default >/dev/null || fail "cmake --preset default failed"
fi
if ! cmake --build --preset default --target vantorel -- -n 2>/dev/null |
    grep -q '^ninja: no work to do'; then
  say "building the tool in $build ..."
  cmake --build --preset default --target vantorel >"$build/run-build.log" 2>&1 ||
    { cat "$build/run-build.log" >&2; fail "the build failed"; }
fi
program=$root/$build/app/vantorel

# What only informs needs nothing started.
for argument in "$@"; do
  case $argument in
    -h | --help* | --version | --show-settings) exec "$program" "$@" ;;
  esac
done

session_begin vantorel-run || fail "$session_error"

# The settings in force, as the program itself reads them; a bad one stops here (status 2).
"$program" "$@" --show-settings >"$work/settings" 2>"$work/settings.err" ||
  { status=$?; cat "$work/settings.err" >&2; exit "$status"; }
origin() { awk -v key="$1=" '/^# /{o=$0} index($0, key) == 1 {print o; exit}' "$work/settings"; }
setting() { sed -n "s/^$1=//p" "$work/settings"; }

settings=()
standin_log=""
resolver=$(setting resolver-host)
if [[ $(origin resolver-host) == *"(the build default)" ]]; then
  standin_log=$work/requests.log
  session_start_standin 15 --log "$standin_log" || fail "$session_error"
  resolver=$session_resolver_host
  ad_page=$session_ad_page
  settings=(--resolver-host "$resolver")
  [[ $(origin ad-page) == *"(the build default)" ]] && settings+=(--ad-page "$ad_page")
  say "no resolver configured: the stand-in answers at https://$resolver (page $ad_page)"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$program" "${settings[@]}" "$@"
  exit $?
fi

# --- No display: one round trip on a virtual display of our own. ---
command -v Xvfb >/dev/null || fail "no display, and no Xvfb to make one"
session_start_display 10 || fail "$session_error"

"$program" "${settings[@]}" "$@" >"$work/program.log" 2>&1 &
program_pid=$!
session_track_pid "$program_pid"
session_wait_for_window 30 || fail "$session_error: $(cat "$work/program.log")"

# Let the panel show its page before anything is pressed.
if [ -n "$standin_log" ]; then
  for _ in $(seq 1 100); do grep -q '^GET /gg/ ' "$standin_log" 2>/dev/null && break; sleep 0.1; done
fi
sleep 1.5

# 按钮1 at (456, 26), 56 x 32; 编辑框2 at (7, 128), 521 x 168; 编辑框1 at (8, 26).
timeout 10 xdotool mousemove $((X + 484)) $((Y + 42)) click 1
# The request waits up to 30 s in each of its phases; the entry is looked for a little longer.
stamp_pattern='^[0-9]+年[0-9]+月[0-9]+日([0-9]+时([0-9]+分([0-9]+秒)?)?)?$'
entry=""
deadline=$((SECONDS + 75))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.5
  kill -0 "$program_pid" 2>/dev/null || fail "the tool ended early: $(cat "$work/program.log")"
  timeout 10 xdotool mousemove $((X + 260)) $((Y + 210)) click 1 key ctrl+a key ctrl+c
  entry=$(timeout 5 xclip -selection clipboard -o 2>/dev/null | tr -d '\r') || entry=""
  grep -Eq "$stamp_pattern" <<<"$(sed -n 1p <<<"$entry")" && break
  entry=""
done
# The copy left the box's text selected; the caret goes to its end for the picture.
timeout 10 xdotool key ctrl+End

mkdir -p "$build/artifacts"
screenshot=$root/$build/artifacts/run.png
sleep 0.5
timeout 20 import -window "$window" "$screenshot" 2>/dev/null || screenshot=""
timeout 10 xdotool mousemove $((X + 200)) $((Y + 42)) click 1 key Escape
for _ in $(seq 1 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done

[ -n "$entry" ] || fail "no entry appeared in the output box within 75 s: $(cat "$work/program.log")"
printf '%s\n' "$entry"
[ -n "$screenshot" ] && echo "screenshot: $screenshot"
[ -n "$(sed -n 2p <<<"$entry")" ] ||
  fail "the entry has no value: the resolver at $resolver could not be reached or gave no address and no message"
[ -n "$screenshot" ] || fail "the screenshot could not be taken"
exit 0
