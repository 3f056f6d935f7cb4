#!/usr/bin/env bash
# The include rules of the house, checked on the source tree: each layer includes only what lies
# below it, and each third-party library stays behind the one folder that wraps it. A wrong
# include would often still link (static libraries hide it), so the rules are read off the code.
#
# Usage: include_rules.sh SOURCE_DIR. Prints every broken rule with the offending line; exits 1
# when there is one, 0 otherwise.
set -uo pipefail
cd "${1:?usage: include_rules.sh SOURCE_DIR}" || exit 2

broken=0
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
    echo "$hits" | sed 's/^/  /'
    broken=1
  fi
}

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cc' \) 2>/dev/null | sort; }

mapfile -t platform < <(sources platform)
mapfile -t outsideGtk < <(sources platform app text time http tools | grep -v '^platform/gtk/' |
                          grep -v '^app/main\.cc$')
mapfile -t outsideCurl < <(sources platform app text time http tools |
                           grep -v '^platform/transport/')
mapfile -t pure < <(sources platform | grep -vE '^platform/(gtk|transport)/')
mapfile -t pureHeaders < <(printf '%s\n' "${pure[@]}" | grep '\.h$')
mapfile -t transportInterface < <(sources platform/transport | grep -v '^platform/transport/curl/')
mapfile -t appButMain < <(sources app | grep -v '^app/main\.cc$')

rule "nothing under platform/ includes a layer above it" "${platform[@]}" -- \
  '^#include "(text|time|http|app|tools)/'
rule "only platform/gtk/ (and the program's main) includes GTK, WebKit or GIO" "${outsideGtk[@]}" -- \
  '^#include <(gtk|gtkmm|gdk|gdkmm|gio|giomm|webkit2|webkit|pango|pangomm|cairo|cairomm)[/.>]'
rule "only platform/transport/ includes curl" "${outsideCurl[@]}" -- '^#include <curl/'
rule "no header of library platform includes one of gui or transport" "${pureHeaders[@]}" -- \
  '^#include "platform/(gtk|transport)/'
rule "library platform's code does not reach into gui or transport" "${pure[@]}" -- \
  '^#include "platform/(gtk|transport)/'
rule "the transport interface never includes its backend" "${transportInterface[@]}" -- \
  '^#include "platform/transport/curl/'
rule "app/ includes platform/gtk/ only from main.cc" "${appButMain[@]}" -- '^#include "platform/gtk/'
rule "the lower layers do not include the application or the tools" \
  $(sources text time http) -- '^#include "(app|tools)/'
rule "text/ does not include time/ or http/" $(sources text) -- '^#include "(time|http)/'
rule "time/ does not include http/" $(sources time) -- '^#include "http/'

# platform/ holds sub-folders only, besides its CMakeLists.txt.
loose=$(find platform -maxdepth 1 -type f ! -name CMakeLists.txt | sort)
if [ -n "$loose" ]; then
  echo "BROKEN: platform/ holds sub-folders only"
  echo "$loose" | sed 's/^/  /'
  broken=1
fi

[ $broken -eq 0 ] && echo "include rules: all kept"
exit $broken
