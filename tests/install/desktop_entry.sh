#!/usr/bin/env bash
# What `cmake --install` puts on a machine for the desktop: installed into a prefix of the test's
# own, the desktop entry passes desktop-file-validate, starts the installed program by the name
# it gives, and names an icon that is installed in the hicolor theme as a well-formed SVG.
#
# Usage: desktop_entry.sh BUILD_DIR. Exits 0 when all holds, 1 with the reason otherwise.
set -euo pipefail

build=${1:?usage: desktop_entry.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "desktop_entry: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

entry=$prefix/share/applications/vantorel.desktop
[ -f "$entry" ] || fail "no desktop entry in $prefix/share/applications"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = vantorel ] || fail "Exec is not the program: $(value Exec)"
[ -x "$prefix/bin/vantorel" ] || fail "the program is not installed in $prefix/bin"
for key in Name Comment Icon Categories; do
  [ -n "$(value "$key")" ] || fail "the entry has no $key"
done

icon=$prefix/share/icons/hicolor/scalable/apps/$(value Icon).svg
[ -f "$icon" ] || fail "the icon $(value Icon) is not installed as $icon"
python3 - "$icon" <<'PY' || fail "the icon is not a well-formed SVG"
import sys
import xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
sys.exit(0 if root.tag == "{http://www.w3.org/2000/svg}svg" and root.get("viewBox") else 1)
PY
echo "desktop_entry: $entry and $icon installed and valid"
