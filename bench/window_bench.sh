#!/usr/bin/env bash
# The window benchmarks, in one run on a virtual display of their own:
#   startup  the real vantorel program from exec to its first frame with every control drawn and
#            taking a click, against a bare gtkmm window with the same controls; and its page
#            panel's first paint of the stand-in's page, against a bare gtkmm + WebKitGTK window
#            loading the same loopback page;
#   resolve  a click on 解析 to the entry in the output box, against one libcurl GET of the same
#            resolver address by a bare program; and a bare window doing that GET on its button's
#            click, the bound that the click's way and the redraw set.
# The resolver and the page are the loopback stand-in (standin/resolver_standin.py, HTTPS for the
# resolver, plain HTTP for the page); vantorel gets their addresses on its command line, as
# ./run.sh gives them. Nothing else is set for it.
#
# Usage: bench/window_bench.sh [ROUNDS [CLICKS [PROGRAM]]]   (defaults 8, 20 and the default
# preset's vantorel; builds what it needs in the default preset). PROGRAM names another build of
# vantorel to measure, an older one for a before-and-after. Every wait is bounded; everything
# started here ends with the script.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
rounds=${1:-8}
clicks=${2:-20}
fail() { echo "window_bench: $*" >&2; exit 1; }
# shellcheck source=scripts/lib/session.sh
source scripts/lib/session.sh

build=build/default
[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null || fail "cmake --preset default failed"
cmake --build --preset default -j2 --target vantorel window_probe bare_window bare_web_window \
  bare_curl_get bare_resolve_window >/dev/null || fail "the build failed"

session_begin window-bench || fail "$session_error"
session_start_standin 15 || fail "$session_error"
resolver=$session_resolver_host
page=$session_ad_page
page_colour=2563a8  # the stand-in's page background

session_start_display 10 || fail "$session_error"

bin=$root/$build
program=$(realpath "${3:-$bin/app/vantorel}") || fail "no program at $3"
vantorel=("$program" --resolver-host "$resolver" --ad-page "$page")
sample=https://www.ferrostock.example/ycwordart/10530592.html
address="https://$resolver/api/ferrostock.php?url=$sample&fs=1"

echo "== startup: $rounds rounds after a warm-up round (page $page)"
timeout 900 "$bin/bench/window_probe" startup "$rounds" "$page_colour" "${vantorel[@]}" \
  -- "$bin/bench/bare_window" -- "$bin/bench/bare_web_window" "$page" || fail "startup failed"
echo
echo "== resolve: $clicks clicks after a warm-up click (resolver https://$resolver)"
timeout 900 "$bin/bench/window_probe" resolve "$clicks" "$page_colour" \
  "$bin/bench/bare_curl_get" "$address" -- "${vantorel[@]}" \
  -- "$bin/bench/bare_resolve_window" "$address" || fail "resolve failed"
