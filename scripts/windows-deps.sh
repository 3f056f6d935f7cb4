#!/usr/bin/env bash
# Builds what the Windows presets need that Debian ships only for Linux, for the target, from the
# sources Debian ships: GoogleTest (the googletest package's sources in /usr/src/googletest) and
# PCRE2 (Debian's source package, version pinned below, fetched with apt-get source, which checks
# it against the archive's signed index; the upstream tarball is checked again against its pinned
# SHA-256). Static libraries, installed into build/windows-deps/ARCH/, beside a copy of the
# header-only JSON library of nlohmann-json3-dev (the target's include folder must not hold the
# build machine's own headers).
#
# Usage: scripts/windows-deps.sh ARCH   (x86_64 or i686). Quick and quiet when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: windows-deps.sh x86_64|i686}
case $arch in x86_64 | i686) ;; *) echo "windows-deps: unknown ARCH $arch" >&2; exit 2 ;; esac

pcre2_version=10.42-1
pcre2_upstream=10.42
pcre2_tarball_sha256=c33b418e3b936ee3153de2c61cc638e7e4fe3156022a5c77d0711bcbb9d64f1f

deps=$PWD/build/windows-deps
prefix=$deps/$arch
toolchain=$PWD/cmake/toolchains/windows-$arch.cmake
say() { echo "windows-deps: $*" >&2; }

# The PCRE2 sources, once for both architectures.
source_dir=$deps/src/pcre2-$pcre2_upstream
if [ ! -f "$source_dir/CMakeLists.txt" ]; then
  say "fetching Debian's pcre2 $pcre2_version sources"
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq "pcre2=$pcre2_version" >/dev/null 2>&1) || {
    say "apt-get source pcre2=$pcre2_version failed (scripts/install-deps.sh --windows adds the"
    say "archive's deb-src entries)"
    exit 1
  }
  echo "$pcre2_tarball_sha256  $deps/src/pcre2_$pcre2_upstream.orig.tar.gz" | sha256sum -c --quiet ||
    { say "the pcre2 tarball does not match its pinned SHA-256"; exit 1; }
fi

build() {  # NAME SOURCE_DIR CMAKE_ARGS...
  local name=$1 source=$2
  shift 2
  [ -f "$prefix/.built-$name" ] && return 0
  say "building $name for $arch"
  cmake -S "$source" -B "$deps/build-$arch-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$deps/build-$arch-$name" >/dev/null
  cmake --install "$deps/build-$arch-$name" >/dev/null
  touch "$prefix/.built-$name"
}

build googletest /usr/src/googletest -DBUILD_GMOCK=OFF
build pcre2 "$source_dir" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DPCRE2_BUILD_PCRE2_8=OFF -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_SUPPORT_JIT=ON \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF \
  -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF

if [ ! -f "$prefix/include/nlohmann/json.hpp" ]; then
  mkdir -p "$prefix/include"
  cp -r /usr/include/nlohmann "$prefix/include/"
fi
