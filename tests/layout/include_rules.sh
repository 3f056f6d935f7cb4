#!/usr/bin/env bash
# The include rules of the house, checked on the source tree: each layer includes only what lies
# below it; the platform families keep their backends to themselves; and each third-party library
# stays behind the one backend folder that wraps it. A wrong include would often still link (static
# libraries hide it), so the rules are read off the code.
#
# Usage: include_rules.sh SOURCE_DIR. Prints every broken rule with the offending line; exits 1
# when there is one, 0 otherwise.
set -uo pipefail
cd "${1:?usage: include_rules.sh SOURCE_DIR}" || exit 2

broken=0
indent() { while IFS= read -r line; do printf '  %s\n' "$line"; done; }
# rule DESCRIPTION FILES... -- PATTERN: no line of FILES may match PATTERN.
rule() {
  local description=$1
  shift
  local files=()
  while [ "$1" != "--" ]; do
    files+=("$1")
    shift
  done
  local pattern=$2
  [ ${#files[@]} -eq 0 ] && return
  local hits
  hits=$(grep -HnE "$pattern" "${files[@]}" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "BROKEN: $description"
    indent <<<"$hits"
    broken=1
  fi
}

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cc' \) 2>/dev/null | sort; }
# Every file under DIR but those under the folders given after it.
sourcesBut() {
  local dir=$1
  shift
  local file excluded
  while IFS= read -r file; do
    excluded=0
    for skip in "$@"; do [[ $file == "$skip"/* ]] && excluded=1; done
    [ $excluded -eq 0 ] && echo "$file"
  done < <(sources "$dir")
}

toolkit='(gtk|gtkmm|gdk|gdkmm|gio|giomm|glib|glibmm|gmodule|gobject|webkit2|webkit|pango|pangomm|cairo|cairomm)'
mapfile -t platform < <(sources platform)
mapfile -t above < <(sources app text time http tools)
mapfile -t lower < <(sources text time http)
mapfile -t text < <(sources text)
mapfile -t time < <(sources time)
mapfile -t pure < <(sourcesBut platform platform/transport platform/window/gtk)
mapfile -t outsideToolkit < <(sourcesBut platform platform/window/gtk)
mapfile -t outsideCurl < <(sourcesBut platform platform/transport/curl)
mapfile -t outsideIcu < <(sourcesBut platform platform/codepage/icu)
mapfile -t outsidePcre2 < <(sourcesBut platform platform/automation/builtin)

# The layers.
rule "nothing under platform/ includes a layer above it" "${platform[@]}" -- \
  '^#include "(text|time|http|app|tools)/'
rule "the lower layers do not include the application or the tools" "${lower[@]}" -- \
  '^#include "(app|tools)/'
rule "text/ does not include time/ or http/" "${text[@]}" -- '^#include "(time|http)/'
rule "time/ does not include http/" "${time[@]}" -- '^#include "http/'

# Above platform/, the families are seen only through their interfaces.
rule "nothing above platform/ includes a backend folder" "${above[@]}" -- \
  '^#include "platform/[a-z_]+/[a-z0-9_]+/'
rule "nothing above platform/ includes a toolkit or GLib header" "${above[@]}" -- \
  "^#include <${toolkit}[/.>-]"
rule "nothing above platform/ includes curl, ICU or PCRE2" "${above[@]}" -- \
  '^#include <(curl/|unicode/|pcre2)'

# Inside platform/: an interface never includes a backend; a backend includes its own family's
# interface and other families' interfaces, never another backend.
for family in platform/*/; do
  family=${family%/}
  mapfile -t interface < <(find "$family" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cc' \) |
                           sort)
  rule "the interface of ${family#platform/} includes no backend" "${interface[@]}" -- \
    '^#include "platform/[a-z_]+/[a-z0-9_]+/'
  for backend in "$family"/*/; do
    [ -d "$backend" ] || continue
    backend=${backend%/}
    own=${backend#platform/}
    mapfile -t files < <(sources "$backend")
    [ ${#files[@]} -eq 0 ] && continue
    hits=$(grep -HnE '^#include "platform/[a-z_]+/[a-z0-9_]+/' "${files[@]}" |
           grep -vF "#include \"platform/${own}/")
    if [ -n "$hits" ]; then
      echo "BROKEN: the backend ${own} includes no other backend"
      indent <<<"$hits"
      broken=1
    fi
  done
done
rule "library platform does not reach into the transport" "${pure[@]}" -- \
  '^#include "platform/transport/'

# Each third-party library behind the backend folders that wrap it.
rule "only platform/window/gtk/ includes GTK, WebKit, GIO or GLib" "${outsideToolkit[@]}" -- \
  "^#include <${toolkit}[/.>-]"
rule "only platform/transport/curl/ includes curl" "${outsideCurl[@]}" -- '^#include <curl/'
rule "only platform/codepage/icu/ includes ICU" "${outsideIcu[@]}" -- '^#include <unicode/'
rule "only platform/automation/builtin/ includes PCRE2" "${outsidePcre2[@]}" -- '^#include <pcre2'

# platform/ holds sub-folders only, besides its CMakeLists.txt and README.md.
loose=$(find platform -maxdepth 1 -type f ! -name CMakeLists.txt ! -name README.md | sort)
if [ -n "$loose" ]; then
  echo "BROKEN: platform/ holds sub-folders only"
  indent <<<"$loose"
  broken=1
fi

[ $broken -eq 0 ] && echo "include rules: all kept"
exit $broken
