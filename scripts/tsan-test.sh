#!/usr/bin/env bash
# Builds the graph-layer, command-engine and opening tests with ThreadSanitizer and runs the suites
# that use threads; ends with a one-line summary. Run after scripts/setup-test.sh (which installs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/tsan"
jobs=${KELVANE_TSAN_JOBS:-$(nproc)}
started=$(date +%s)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TSAN=ON -DKELVANE_WERROR=ON \
  "${launcher[@]}" >/dev/null
# Only the three test programs (and kelvane-cli, which the opening tests run).
cmake --build "$build" --parallel "$jobs" --target kelvane_dshow_tests kelvane_framework_tests kelvane_list_tests
# A report fails the run; reports inside FFmpeg or Qt that are not ours are listed, with the reason,
# in the suppressions file.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt"
export QT_QPA_PLATFORM=offscreen
unset KELVANE_LARGE_TESTS
# The suites that start threads: the graph and its runner with the filters that stream across them,
# the command engine and its background tasks, the opening of files and folders.
dshow_filter='FilterGraph*:GraphRunner*:BackgroundQueue*:SourceFilter*:DvVideoDecoder*:DvVideoEncoder*:DvMuxer*:AviMux*:AviSplitter*:DvSplitter*:ConversionChain*:ConversionGraphs*:FileWriter*'
framework_filter='CommandEngine*:CommandActionState*:StoreWrites*'
list_filter='AbortTest*:OpenerTest*:HeadCachedSource*'
status=0
run() {
  local name=$1 filter=$2 log="$build/$1.log"
  echo "== $name --gtest_filter=$filter"
  if ! "$build/tests/$name" --gtest_filter="$filter" >"$log" 2>&1; then
    status=1
    grep -E -A60 'WARNING: ThreadSanitizer|\[  FAILED  \]' "$log" | head -200 || true
  fi
  grep -E '^\[  PASSED  \]|^\[  FAILED  \] [0-9]+ test' "$log" || true
}
run kelvane_dshow_tests "$dshow_filter"
run kelvane_framework_tests "$framework_filter"
run kelvane_list_tests "$list_filter"
elapsed=$(($(date +%s) - started))
if ((status != 0)); then
  echo "Kelvane ThreadSanitizer tests: FAILED (build and run ${elapsed} s; logs in $build)"
  exit 1
fi
echo "Kelvane ThreadSanitizer tests: OK (build and run ${elapsed} s)"
