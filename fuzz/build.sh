#!/usr/bin/env bash
# Builds the fuzzers of fuzz/ with clang and libFuzzer in build/fuzz (RelWithDebInfo, every
# library instrumented for coverage and built with AddressSanitizer and UBSan). Installs what the
# project needs and, only here, Debian's clang and its runtime libraries when they are missing:
# the test suite and CI build with g++ and need neither.
#
# Usage: fuzz/build.sh [TARGET...]   (all three fuzzers when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

packages=(clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "fuzz/build.sh: installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text_routines_fuzzer network_input_fuzzer server_response_fuzzer)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTOREL_BUILD_FUZZERS=ON -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/fuzz --target "${targets[@]}"
