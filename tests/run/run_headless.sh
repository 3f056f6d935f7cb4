#!/usr/bin/env bash
# ./run.sh as the README states it for a machine without a display: from the source tree, with
# DISPLAY and WAYLAND_DISPLAY unset and no settings file, it starts the stand-in of the maker's
# service, presses 解析 once on a virtual display and prints the entry, then the screenshot's path.
# Checked: the exit status, the entry (a time stamp, then the download address the stand-in gives
# for the sample page), a screenshot of the window taken by this run with the panel's page in it
# (the stand-in's page is drawn on #2563a8), and the stand-in ended with the run.
#
# Usage: run_headless.sh SOURCE_DIR. Exits 0 when all holds, 1 with the reason otherwise.
set -uo pipefail

source_dir=${1:?usage: run_headless.sh SOURCE_DIR}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "run_headless: $*" >&2; exit 1; }

# Its own configuration and temporary folders: the developer's settings stay out of it, and the
# stand-in the run starts can be told apart by the folder in its arguments.
mkdir -p "$home/config" "$home/tmp"
touch "$home/started"
cd "$source_dir" || fail "no source tree at $source_dir"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$home/config" TMPDIR="$home/tmp" \
  timeout 900 ./run.sh >"$home/out" 2>"$home/err"
status=$?
echo "--- standard output"; cat "$home/out"; echo "--- standard error"; cat "$home/err"
[ "$status" -eq 0 ] || fail "run.sh exited with status $status"

stamp=$(sed -n 1p "$home/out")
value=$(sed -n 2p "$home/out")
screenshot=$(sed -n 's/^screenshot: //p' "$home/out")
printf '%s\n' "$stamp" | grep -Eq '^[0-9]+年[0-9]+月[0-9]+日([0-9]+时([0-9]+分([0-9]+秒)?)?)?$' ||
  fail "the first line is not a time stamp: [$stamp]"
[ "$value" = "https://dl.quillmarsh.example/ycwordart/10530592.png" ] ||
  fail "the entry's value is not the stand-in's address for the sample page: [$value]"
[ "$(wc -l <"$home/out")" -eq 3 ] || fail "more than the entry and the screenshot's path printed"

[ -f "$screenshot" ] || fail "no screenshot at [$screenshot]"
[ "$screenshot" -nt "$home/started" ] || fail "the screenshot is not this run's"
size=$(identify -format '%w %h' "$screenshot") || fail "the screenshot is no picture"
read -r width height <<<"$size"
if ! { [ "$width" -ge 500 ] && [ "$width" -le 600 ] && [ "$height" -ge 400 ] &&
        [ "$height" -le 500 ]; }; then
  fail "the screenshot is ${width}x${height}, not the window"
fi
# The panel's band, below the output box.
panel=$(convert "$screenshot" -crop 400x40+20+330 +repage -format %c histogram:info:- |
        sed -n 's/^ *\([0-9]*\): ([^)]*) #2563A8.*/\1/p')
[ "${panel:-0}" -ge 4000 ] || fail "the panel does not show the stand-in's page (${panel:-0} pixels)"

for _ in $(seq 1 50); do pgrep -f -- "$home/tmp/" >/dev/null || break; sleep 0.1; done
if pgrep -af -- "$home/tmp/"; then fail "the stand-in outlived the run"; fi
echo "run_headless: [$stamp / $value], screenshot $screenshot (${width}x${height})"
