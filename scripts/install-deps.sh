#!/usr/bin/env bash
# Installs the Debian packages that building and testing vantorel needs, and nothing else.
# Idempotent and quiet: when everything is present it prints nothing and touches nothing. Runs
# apt-get as root, or through sudo; waits for a package lock held by another apt or dpkg.
#
# Usage: scripts/install-deps.sh [--windows]. With --windows also what the Windows presets need:
# the MinGW-w64 cross compilers, Wine to run the 64-bit suites, and the archive's source entries
# (deb-src) with dpkg-dev, from which scripts/windows-deps.sh takes PCRE2's sources.
set -euo pipefail
windows=0
case ${1:-} in
  --windows) windows=1 ;;
  "") ;;
  *) echo "usage: install-deps.sh [--windows]" >&2; exit 2 ;;
esac

packages=(
  cmake ninja-build g++ pkg-config       # toolchain
  libicu-dev                             # code pages and charsets
  libpcre2-dev                           # regular expressions (16-bit library)
  libcurl4-openssl-dev openssl python3   # HTTP(S) transport; loopback test servers, certificates
  nlohmann-json3-dev                     # JSON output of tools/vantorel-fetch
  libgtest-dev                           # tests
  libbenchmark-dev                       # bench/
  tzdata                                 # time zones for the time-stamp tests
  nodejs                                 # reference ECMAScript engine for the escape decoder checks
  libgtkmm-3.0-dev                       # the window and its controls
  libwebkit2gtk-4.1-dev                  # the embedded page panel
  xvfb xauth xdotool xclip imagemagick   # the window's tests and bench/memory_at_rest.sh: display,
                                         # input, clipboard, screenshots
  libx11-dev libxfixes-dev libxcursor-dev  # the window's tests: the cursor the X server shows
  libxdamage-dev libxtst-dev             # bench/window_probe: watching and clicking the window
  fonts-noto-cjk                         # Chinese texts on the headless display
  desktop-file-utils                     # checks the installed desktop entry
)

if [ $windows -eq 1 ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix  # the Windows build
    wine64                                               # running its 64-bit suites
    dpkg-dev                                             # apt-get source: PCRE2 for the target
  )
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# The Windows build takes PCRE2's sources from the archive: its source index must be known.
sources_entry=/etc/apt/sources.list.d/vantorel-deb-src.sources
need_sources=0
if [ $windows -eq 1 ] && ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list \
    /etc/apt/sources.list.d/; then
  need_sources=1
fi
[ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi

# apt waits up to ten minutes for the dpkg lock itself; the retry covers the lists lock of
# 'update', which older apt versions do not wait for.
apt() {
  local attempt
  for attempt in $(seq 1 60); do
    if "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=600 "$@"; then
      return 0
    fi
    echo "install-deps: apt-get $1 failed (attempt $attempt), retrying in 10 s" >&2
    sleep 10
  done
  return 1
}

if [ $need_sources -eq 1 ]; then
  echo "install-deps: adding the archive's source entries ($sources_entry)"
  # The same archive and suites as the binary entries, for sources.
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: bookworm bookworm-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${as_root[@]}" tee "$sources_entry" >/dev/null
fi
apt update
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
