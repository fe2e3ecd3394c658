#!/usr/bin/env bash
# Installs what is missing, builds Kelvane with its tests and runs every test; ends with a one-line summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/test"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_WERROR=ON >/dev/null
cmake --build "$build" --parallel

log="$build/ctest.log"
started=$(date +%s)
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900) 2>&1 | tee "$log" || status=$?
elapsed=$(($(date +%s) - started))

# The tests of the conversions that have vector loops, again with the portable loops forced: both
# must give the same bytes, and the portable ones must keep working on processors that have the others.
portable_log="$build/ctest-portable.log"
portable_started=$(date +%s)
portable_suites='RgbToYuv|YuvToRgb|VerticalResampler|ConvertChanged|Deinterlace|DvSegmentEncoder|PortableLoops|DvVideoEncoder'
(cd "$build" && KELVANE_PORTABLE_LOOPS=1 ctest --output-on-failure --parallel "$(nproc)" --timeout 900 \
  -R "$portable_suites") 2>&1 | tee "$portable_log" || status=$?
portable_elapsed=$(($(date +%s) - portable_started))

passed=$(grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec' "$log" || true)
failed=$(grep -cE 'Test +#[0-9]+: .*(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run)' "$log" || true)
skipped=$(grep -cE 'Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)
portable_passed=$(grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec' "$portable_log" || true)
portable_failed=$(grep -cE 'Test +#[0-9]+: .*(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run)' "$portable_log" || true)
portable="; portable loops: ${portable_passed} passed, ${portable_failed} failed in ${portable_elapsed} s"
if ((status != 0 || failed > 0 || portable_failed > 0)); then
  echo "Kelvane tests: FAILED - ${passed} passed, ${failed} failed, ${skipped} skipped in ${elapsed} s${portable}"
  exit 1
fi
echo "Kelvane tests: OK - ${passed} passed, 0 failed, ${skipped} skipped in ${elapsed} s${portable}"
