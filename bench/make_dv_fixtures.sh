#!/usr/bin/env bash
# Makes the benchmark material once: a PAL DV clip of the given length (minutes, default 10) as raw DV,
# as a type 2 AVI (ffmpeg, stream copy) and as a type 1 AVI (wrapped by wrap_type1.py).
# Usage: bench/make_dv_fixtures.sh [minutes] [folder] [pal|ntsc]   (folder default: build/bench-fixtures)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
minutes=${1:-10}
folder=${2:-$root/build/bench-fixtures}
system=${3:-pal}
mkdir -p "$folder"
seconds=$((minutes * 60))
if [[ $system == ntsc ]]; then size=720x480 rate=30000/1001 format=yuv411p timecode="00:00:00;00"
else size=720x576 rate=25 format=yuv420p timecode=00:00:00:00; fi
raw="$folder/${system}_${minutes}min.dv"
if [[ ! -s "$raw" ]]; then
  ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=$rate" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$seconds" -c:v dvvideo -pix_fmt "$format" -c:a pcm_s16le -ar 48000 -ac 2 \
    -metadata creation_time=2005-06-12T14:05:33Z -timecode "$timecode" -f dv "$raw"
fi
[[ -s "$folder/${system}_${minutes}min_type2.avi" ]] || ffmpeg -v error -y -i "$raw" -c copy "$folder/${system}_${minutes}min_type2.avi"
[[ -s "$folder/${system}_${minutes}min_type1.avi" ]] || python3 "$root/bench/wrap_type1.py" "$raw" "$folder/${system}_${minutes}min_type1.avi"
ls -l "$folder"
