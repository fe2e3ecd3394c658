#!/usr/bin/env bash
# Reading speed and probe time: `kelvane-cli frames` on 10-minute PAL AVI files (type 1 and type 2)
# against `cat` of the same warm file, then the media probe per file.
# Usage: bench/read_speed.sh [build folder]   (default build/release; the fixtures come from make_dv_fixtures.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
fixtures="$root/build/bench-fixtures"
"$root/bench/make_dv_fixtures.sh" 10 "$fixtures" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel >/dev/null
cli="$build/src/cli/kelvane-cli"
for type in type1 type2; do
  file="$fixtures/pal_10min_$type.avi"
  cat "$file" >/dev/null  # warm
  hyperfine --warmup 1 --runs 5 --export-markdown "$build/read_speed_$type.md" \
    -n "cat $type" "cat '$file' > /dev/null" \
    -n "kelvane-cli frames $type" "'$cli' frames '$file' > /dev/null"
done
"$build/bench/kelvane_probe_bench" -n 100 "$fixtures/pal_10min_type1.avi" "$fixtures/pal_10min_type2.avi" \
  "$root/../shared/samples/containers/"*.avi
