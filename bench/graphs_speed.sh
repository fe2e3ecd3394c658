#!/usr/bin/env bash
# The conversion module's graphs against peer tools, side by side on the same 10-minute PAL files in
# one run, and the peak resident memory of each graph. Writes a markdown table to
# <build>/graphs_speed.md. Usage: bench/graphs_speed.sh [build folder] [minutes]   (default build/release, 10)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
minutes=${2:-10}
fixtures="$root/build/bench-fixtures"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
"$root/bench/make_dv_fixtures.sh" "$minutes" "$fixtures" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel >/dev/null
cli="$build/src/cli/kelvane-cli"
type1="$fixtures/pal_${minutes}min_type1.avi"
type2="$fixtures/pal_${minutes}min_type2.avi"
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
cat "$type1" "$type2" >/dev/null
table="$build/graphs_speed.md"
: >"$table"
compare() {  # name, runs, kelvane command, peer command
  hyperfine --runs "$2" --prepare "rm -f '$out'/*.avi" --export-markdown "$out/part.md" -n "kelvane: $1" "$3" -n "peer: $1" "$4" >&2
  tail -n +3 "$out/part.md" >>"$table"
}
echo "| Command | Mean [s] | Min [s] | Max [s] | Relative |" >"$out/header.md"
echo "|:---|---:|---:|---:|---:|" >>"$out/header.md"
compare "datecode scan" 3 "'$cli' graph ScanByDate '$type2' >/dev/null 2>&1" "cat '$type2' >/dev/null"
compare "type 1 to type 2" 3 "'$cli' graph ToType2 '$type1' '$out/k.avi' 2>/dev/null" \
  "ffmpeg -v error -y -i '$type1' -map 0:v -map 0:a:0 -c:v copy -c:a pcm_s16le '$out/f.avi'"
# Our File Writer makes the file durable (fsync) before it replaces the destination; ffmpeg leaves
# its data in the page cache. The same comparison with ffmpeg's file synced too:
compare "type 1 to type 2, both durable" 3 "'$cli' graph ToType2 '$type1' '$out/k.avi' 2>/dev/null" \
  "ffmpeg -v error -y -i '$type1' -map 0:v -map 0:a:0 -c:v copy -c:a pcm_s16le '$out/f.avi' && sync '$out/f.avi'"
compare "superimposition" 1 "'$cli' graph IncrustType2 '$type2' '$out/k.avi' 2>/dev/null" \
  "ffmpeg -v error -y -i '$type2' -vf \"drawtext=fontfile=$font:text='%{localtime\\:%d/%m/%Y}':fontsize=21:fontcolor=white:x=w*0.9-text_w:y=h*0.9-2*text_h\" -c:v dvvideo -pix_fmt yuv420p -c:a copy '$out/f.avi'"
compare "PAL to NTSC" 1 "'$cli' graph StandardType2 --ntsc '$type2' '$out/k.avi' 2>/dev/null" \
  "ffmpeg -v error -y -i '$type2' -vf scale=720:480,fps=30000/1001 -c:v dvvideo -pix_fmt yuv411p -c:a copy '$out/f.avi'"
{ cat "$out/header.md"; cat "$table"; echo; echo "Peak resident memory (GNU time):"; } >"$out/full.md"
for graph in "ScanByDate '$type2'" "ToType2 '$type1' '$out/m.avi'" "ToType1 '$type2' '$out/m.avi'" \
  "IncrustType2 '$type2' '$out/m.avi'" "StandardType2 --ntsc '$type2' '$out/m.avi'" "ExtractAudio '$type2' '$out/m.wav'"; do
  eval /usr/bin/time -f "'- $graph: %M KB'" "'$cli'" graph $graph >/dev/null 2>"$out/time.txt" || true
  tail -n 1 "$out/time.txt" | sed "s|$fixtures/||g; s|$out/||g" >>"$out/full.md"
  rm -f "$out"/m.*
done
sed "s|$fixtures/||g; s|$out/||g; s|$build/src/cli/||g" "$out/full.md" >"$table"
cat "$table"
