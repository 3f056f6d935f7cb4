#!/usr/bin/env bash
# The project's test command: installs what is missing, configures and builds the default and the
# sanitizer presets and the two Windows presets, and runs the whole suite under the first two and
# the 64-bit Windows one (under Wine; the 32-bit build is checked, as 32-bit code cannot run on
# these machines). Ends with CTest's summary of each run.
set -uo pipefail
cd "$(dirname "$0")" || exit 1

scripts/install-deps.sh --windows || exit 1
scripts/windows-deps.sh x86_64 || exit 1
scripts/windows-deps.sh i686 || exit 1

presets=(default asan windows-x64 windows-x86)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" || exit 1
done

status=0
for preset in "${presets[@]}"; do
  echo "== tests: $preset =="
  ctest --preset "$preset" -j "$(nproc)" 2>&1 | tee "build/$preset/ctest.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done

echo "== summary =="
for preset in "${presets[@]}"; do
  echo "[$preset]"
  grep -E 'tests passed|tests failed|Total Test time' "build/$preset/ctest.log"
done
exit $status
