#!/usr/bin/env bash
# Builds Kelvane and its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit
# tests that way; ends with a one-line summary. Run after scripts/setup-test.sh (which installs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/asan"
started=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_SANITIZE=ON -DKELVANE_WERROR=ON >/dev/null
cmake --build "$build" --parallel
# Leaks are reported too; a sanitizer report fails the test that caused it.
# The large-file tests ran in the normal build; under the sanitizers they would only be slow.
unset KELVANE_LARGE_TESTS
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$build/ctest.log"
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 1800) >"$log" 2>&1 || status=$?
elapsed=$(($(date +%s) - started))
passed=$(grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec' "$log" || true)
failed=$(grep -cE 'Test +#[0-9]+: .*(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run)' "$log" || true)
if ((status != 0 || failed > 0)); then
  grep -E -A40 '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|ERROR: AddressSanitizer|runtime error' "$log" | head -200 || true
  echo "Kelvane sanitizer tests: FAILED - ${passed} passed, ${failed} failed (build and run ${elapsed} s)"
  exit 1
fi
echo "Kelvane sanitizer tests: OK - ${passed} passed, 0 failed (build and run ${elapsed} s)"
