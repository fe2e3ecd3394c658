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

passed=$(grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec' "$log" || true)
failed=$(grep -cE 'Test +#[0-9]+: .*(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run)' "$log" || true)
skipped=$(grep -cE 'Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)
if ((status != 0 || failed > 0)); then
  echo "Kelvane tests: FAILED - ${passed} passed, ${failed} failed, ${skipped} skipped in ${elapsed} s"
  exit 1
fi
echo "Kelvane tests: OK - ${passed} passed, 0 failed, ${skipped} skipped in ${elapsed} s"
