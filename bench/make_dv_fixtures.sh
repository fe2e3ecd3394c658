#!/usr/bin/env bash
# Makes the benchmark material once: a PAL DV clip of the given length (minutes, default 10) as raw DV,
# as a type 2 AVI (ffmpeg, stream copy) and as a type 1 AVI (wrapped by wrap_type1.py).
# Usage: bench/make_dv_fixtures.sh [minutes] [folder]   (folder default: build/bench-fixtures)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
minutes=${1:-10}
folder=${2:-$root/build/bench-fixtures}
mkdir -p "$folder"
seconds=$((minutes * 60))
raw="$folder/pal_${minutes}min.dv"
if [[ ! -s "$raw" ]]; then
  ffmpeg -v error -y -f lavfi -i "testsrc=size=720x576:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$seconds" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2 \
    -metadata creation_time=2005-06-12T14:05:33Z -timecode 00:00:00:00 -f dv "$raw"
fi
[[ -s "$folder/pal_${minutes}min_type2.avi" ]] || ffmpeg -v error -y -i "$raw" -c copy "$folder/pal_${minutes}min_type2.avi"
[[ -s "$folder/pal_${minutes}min_type1.avi" ]] || python3 "$root/bench/wrap_type1.py" "$raw" "$folder/pal_${minutes}min_type1.avi"
ls -l "$folder"
