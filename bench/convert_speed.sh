#!/usr/bin/env bash
# Type 1 -> type 2 and type 2 -> type 1 of a 10-minute PAL file against ffmpeg's stream copy, and the
# peak resident memory of each graph. Usage: bench/convert_speed.sh [build folder] (default build/release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
fixtures="$root/build/bench-fixtures"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
"$root/bench/make_dv_fixtures.sh" 10 "$fixtures" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel >/dev/null
bench="$build/bench/kelvane_convert_bench"
type1="$fixtures/pal_10min_type1.avi"
type2="$fixtures/pal_10min_type2.avi"
cat "$type1" "$type2" >/dev/null
hyperfine --warmup 1 --runs 3 --export-markdown "$build/convert_speed.md" \
  -n "kelvane type1 -> type2" "'$bench' type2 '$type1' '$out/k2.avi'" \
  -n "ffmpeg -c:v copy -c:a pcm_s16le" "ffmpeg -v error -y -i '$type1' -map 0:v -map 0:a:0 -c:v copy -c:a pcm_s16le '$out/f2.avi'" \
  -n "kelvane type2 -> type1" "'$bench' type1 '$type2' '$out/k1.avi'"
for target in type2 type1; do
  input=$([[ $target == type2 ]] && echo "$type1" || echo "$type2")
  /usr/bin/time -f "$target graph: peak resident %M KB, %e s" "$bench" "$target" "$input" "$out/m.avi" >/dev/null
done
