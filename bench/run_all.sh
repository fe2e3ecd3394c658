#!/usr/bin/env bash
# Every benchmark side by side with its peer, in one run, on generated 10-minute PAL and NTSC files and
# a folder of 500 DV AVI files; writes bench/README.md (time, peer time, ratio, target, peak memory).
# Usage: bench/run_all.sh [build folder]   (default build/release). Takes about ten minutes on 2 cores.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
fixtures="$root/build/bench-fixtures"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
"$root/bench/make_dv_fixtures.sh" 10 "$fixtures" >/dev/null
"$root/bench/make_dv_fixtures.sh" 10 "$fixtures" ntsc >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel >/dev/null
cli="$build/src/cli/kelvane-cli"
pal1="$fixtures/pal_10min_type1.avi"
pal2="$fixtures/pal_10min_type2.avi"
ntsc2="$fixtures/ntsc_10min_type2.avi"
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
rows="$out/rows.tsv"
: >"$rows"

# row TASK TARGET RUNS KELVANE_COMMAND PEER_NAME PEER_COMMAND [WARMUP]: both timed by hyperfine in the
# same run (after WARMUP untimed runs, 0 by default), then the peak resident memory of our command.
row() {
  local task=$1 target=$2 runs=$3 ours=$4 peer_name=$5 peer=$6 warmup=${7:-0}
  rm -f "$out"/*.avi "$out"/*.wav
  hyperfine --runs "$runs" --warmup "$warmup" --prepare "rm -f '$out'/k.* '$out'/f.*" --export-json "$out/run.json" \
    -n ours "$ours" -n peer "$peer" >&2
  local memory
  # GNU time writes the largest resident set (kB) of the command to a file of its own, away from the
  # command's output.
  /usr/bin/time -o "$out/memory" -f '%M' bash -c "$ours" >/dev/null 2>&1 || true
  memory=$(tail -n 1 "$out/memory")
  python3 - "$out/run.json" "$task" "$target" "$peer_name" "$memory" >>"$rows" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = runs["ours"]["mean"], runs["peer"]["mean"]
print("\t".join([sys.argv[2], f"{ours:.3f}", sys.argv[4], f"{peer:.3f}", f"{peer / ours:.2f}", sys.argv[3],
                 f"{int(sys.argv[5]) // 1024} MB" if sys.argv[5].isdigit() else "?"]))
PY
}

cat "$pal1" "$pal2" "$ntsc2" >/dev/null
row "read every frame, type 1" "≥ 0.5" 5 "'$cli' frames '$pal1' >/dev/null" "cat" "cat '$pal1' >/dev/null"
row "read every frame, type 2" "≥ 0.5" 5 "'$cli' frames '$pal2' >/dev/null" "cat" "cat '$pal2' >/dev/null"
row "datecode scan" "≥ 0.5" 3 "'$cli' graph ScanByDate '$pal2' >/dev/null 2>&1" "cat" "cat '$pal2' >/dev/null"
row "type 1 → type 2" "≥ 1.5" 3 "'$cli' graph ToType2 '$pal1' '$out/k.avi' 2>/dev/null" "ffmpeg -c:v copy" \
  "ffmpeg -v error -y -i '$pal1' -map 0:v -map 0:a:0 -c:v copy -c:a pcm_s16le '$out/f.avi'"
row "type 1 → type 2 over an existing file, both synced to disk" "—" 3 \
  "touch '$out/k.avi' && '$cli' graph ToType2 '$pal1' '$out/k.avi' 2>/dev/null" "ffmpeg -c:v copy + sync" "ffmpeg -v error -y -i '$pal1' -map 0:v -map 0:a:0 -c:v copy -c:a pcm_s16le '$out/f.avi' && sync '$out/f.avi'"
row "type 2 → type 1" "≥ 1.5" 3 "'$cli' graph ToType1 '$pal2' '$out/k.avi' 2>/dev/null" "ffmpeg -c copy" \
  "ffmpeg -v error -y -i '$pal2' -c copy '$out/f.avi'"
row "type 2 → type 1 over an existing file, both synced to disk" "—" 3 \
  "touch '$out/k.avi' && '$cli' graph ToType1 '$pal2' '$out/k.avi' 2>/dev/null" "ffmpeg -c copy + sync" "ffmpeg -v error -y -i '$pal2' -c copy '$out/f.avi' && sync '$out/f.avi'"
row "superimposition" "≥ 1.2" 3 "'$cli' graph IncrustType2 '$pal2' '$out/k.avi' 2>/dev/null" "ffmpeg drawtext" \
  "ffmpeg -v error -y -i '$pal2' -vf \"drawtext=fontfile=$font:text='%{localtime\\:%d/%m/%Y}':fontsize=21:fontcolor=white:x=w*0.9-text_w:y=h*0.9-2*text_h\" -c:v dvvideo -pix_fmt yuv420p -c:a copy '$out/f.avi'"
row "PAL → NTSC" "≥ 1.0" 3 "'$cli' graph StandardType2 --ntsc '$pal2' '$out/k.avi' 2>/dev/null" "ffmpeg scale,fps" \
  "ffmpeg -v error -y -i '$pal2' -vf scale=720:480,fps=30000/1001 -c:v dvvideo -pix_fmt yuv411p -c:a copy '$out/f.avi'"
row "NTSC → PAL" "≥ 1.0" 3 "'$cli' graph StandardType2 '$ntsc2' '$out/k.avi' 2>/dev/null" "ffmpeg scale,fps" \
  "ffmpeg -v error -y -i '$ntsc2' -vf scale=720:576,fps=25 -c:v dvvideo -pix_fmt yuv420p -c:a copy '$out/f.avi'"
row "sound extraction" "—" 3 "'$cli' graph ExtractAudio '$pal2' '$out/k.wav' 2>/dev/null" "ffmpeg pcm" \
  "ffmpeg -v error -y -i '$pal2' -map 0:a:0 -c:a pcm_s16le '$out/f.wav'"
# 500 two-second clips, type 1 and type 2 in turn, each a file of its own.
folder="$fixtures/folder500"
if [[ ! -d "$folder" ]]; then
  mkdir -p "$folder.part"
  ffmpeg -v error -y -i "$pal2" -t 2 -c copy "$out/small2.avi"
  head -c $((50 * 144000)) "$fixtures/pal_10min.dv" >"$out/small.dv"  # the first 50 frames, bytes as they are
  python3 "$root/bench/wrap_type1.py" "$out/small.dv" "$out/small1.avi"
  for i in $(seq -w 1 500); do
    if ((10#$i % 2)); then cp "$out/small1.avi" "$folder.part/clip_$i.avi"; else cp "$out/small2.avi" "$folder.part/clip_$i.avi"; fi
  done
  mv "$folder.part" "$folder"
fi
cat "$folder"/*.avi >/dev/null
# Short runs: more of them, after two untimed ones, so that one slow run does not decide the mean.
row "open a folder of 500 DV AVI files" "≥ 20" 20 "'$cli' info '$folder' >/dev/null" "mediainfo" "mediainfo '$folder' >/dev/null" 2

per_frame=$("$build/bench/kelvane_deinterlace_bench" 2>&1 | tail -n 3; "$build/bench/kelvane_superposer_bench" 2>&1 | tail -n 3)
probe=$("$build/bench/kelvane_probe_bench" -n 100 "$pal1" "$pal2" 2>&1 | tail -n 3)

{
  echo "# Benchmarks"
  echo
  echo "Made by \`bench/run_all.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -r). Times are hyperfine means in"
  echo "seconds on warm 10-minute files; the ratio is the peer's time over ours (above 1: we are faster); the"
  echo "target is the ratio asked for; memory is our peak resident set."
  echo
  echo "| Task | Kelvane [s] | Peer | Peer [s] | Ratio | Target | Kelvane memory |"
  echo "|:---|---:|:---|---:|---:|:---|---:|"
  while IFS=$'\t' read -r task ours peer_name peer ratio target memory; do
    echo "| $task | $ours | $peer_name | $peer | $ratio | $target | $memory |"
  done <"$rows"
  echo
  echo "A new file is left for the system to write back, by Kelvane as by ffmpeg. A file that replaces an"
  echo "existing one is put on the disk (direct writes, then fsync) before the rename: the rows \"over an"
  echo "existing file\" time that, against ffmpeg followed by a sync of its output."
  echo
  echo "Per-frame work:"
  echo
  echo '```'
  echo "$per_frame"
  echo "$probe"
  echo '```'
} >"$root/bench/README.md"
cat "$root/bench/README.md"
