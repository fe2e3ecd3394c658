#!/usr/bin/env bash
# The md5 of every output the graph builders write for the benchmark fixtures (short PAL and NTSC
# clips, type 1 and type 2) and for the real camcorder samples when present: run before and after a
# change that must not change the bytes, and compare the two lists.
# Usage: bench/output_digests.sh [kelvane-cli] [fixtures folder] > digests.txt
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/test/src/cli/kelvane-cli}
folder=${2:-$root/build/digest-fixtures}
mkdir -p "$folder"
for system in pal ntsc; do
  raw="$folder/${system}_short.dv"
  if [[ ! -s $raw ]]; then
    if [[ $system == ntsc ]]; then size=720x480 rate=30000/1001 format=yuv411p timecode="00:00:00;00"
    else size=720x576 rate=25 format=yuv420p timecode=00:00:00:00; fi
    ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=$rate" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
      -t 3 -c:v dvvideo -pix_fmt "$format" -c:a pcm_s16le -ar 48000 -ac 2 \
      -metadata creation_time=2005-06-12T14:05:33Z -timecode "$timecode" -f dv "$raw"
  fi
  [[ -s "$folder/${system}_type2.avi" ]] || ffmpeg -v error -y -i "$raw" -c copy "$folder/${system}_type2.avi"
  [[ -s "$folder/${system}_type1.avi" ]] || python3 "$root/bench/wrap_type1.py" "$raw" "$folder/${system}_type1.avi"
done
sources=("$folder"/pal_type1.avi "$folder"/pal_type2.avi "$folder"/ntsc_type1.avi "$folder"/ntsc_type2.avi)
samples="$root/../shared/samples"
if [[ -d $samples ]]; then
  while IFS= read -r -d '' sample; do sources+=("$sample"); done < <(find "$samples" -name '*.avi' -size -40M -print0 | sort -z)
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
digest() {  # label, then the command's arguments; prints the md5 of the output (or the exit status)
  local label=$1; shift
  rm -f "$out"/o.*
  local status=0
  "$cli" graph "$@" >/dev/null 2>&1 || status=$?
  local written
  written=$(find "$out" -maxdepth 1 -name 'o.*' | head -1)
  if [[ -n $written ]]; then echo "$label $(md5sum < "$written" | cut -c1-32) exit $status"
  else echo "$label (nothing written) exit $status"; fi
}
# Scans print their scenes on standard output; the progress bar on standard error varies.
for source in "${sources[@]}"; do
  name=${source#"$root/../shared/"}; name=${name#"$folder/"}
  for builder in ToType1 ToType2 RepairType2 RecompressType2 HeaderRewrite; do
    digest "$name $builder" "$builder" "$source" "$out/o.avi"
  done
  for builder in StandardType1 StandardType2 IncrustType1 IncrustType2; do
    digest "$name $builder" "$builder" "$source" "$out/o.avi"
    digest "$name $builder --ntsc" "$builder" --ntsc "$source" "$out/o.avi"
  done
  digest "$name HeaderRewrite --wide --shift-hours 5" HeaderRewrite --wide --shift-hours 5 "$source" "$out/o.avi"
  digest "$name ExtractAudio" ExtractAudio "$source" "$out/o.wav"
  digest "$name CutType1 --from 10 --to 40" CutType1 --from 10 --to 40 "$source" "$out/o.avi"
  digest "$name CutType2 --from 10 --to 40" CutType2 --from 10 --to 40 "$source" "$out/o.avi"
  for builder in ScanByDate ScanForSrt ScanByContent; do
    echo "$name $builder $("$cli" graph "$builder" "$source" 2>/dev/null | md5sum | cut -c1-32)"
  done
done
