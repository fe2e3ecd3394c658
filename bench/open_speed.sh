#!/usr/bin/env bash
# Opening speed: `kelvane-cli info` on a folder of 500 DV AVI files (warm cache) against `mediainfo` on the
# same folder, with ffprobe run once per file for reference. Prints each tool's time per file and the ratios.
# Usage: bench/open_speed.sh [build folder] [file count]   (default build/release and 500;
#        KELVANE_CLI=/path/to/kelvane-cli takes that program instead of building one;
#        KELVANE_BENCH_FIXTURES=folder keeps the clips elsewhere than build/bench-fixtures)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
count=${2:-500}
fixtures=${KELVANE_BENCH_FIXTURES:-$root/build/bench-fixtures}
folder="$fixtures/open_$count"
mkdir -p "$fixtures" "$build"

if [[ -n ${KELVANE_CLI:-} ]]; then
  cli=$KELVANE_CLI
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --parallel >/dev/null
  cli="$build/src/cli/kelvane-cli"
fi

# Two short PAL clips, one of each layout; the folder holds hard links to them, half of each, so every
# tool opens and reads each of the files by its own name.
raw="$fixtures/pal_2s_open.dv"
[[ -s "$raw" ]] || ffmpeg -v error -y -f lavfi -i "testsrc=size=720x576:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le \
  -ar 48000 -ac 2 -metadata creation_time=2005-06-12T14:05:33Z -timecode 00:00:00:00 -f dv "$raw"
[[ -s "$fixtures/pal_2s_open_type2.avi" ]] || ffmpeg -v error -y -i "$raw" -c copy "$fixtures/pal_2s_open_type2.avi"
[[ -s "$fixtures/pal_2s_open_type1.avi" ]] || python3 "$root/bench/wrap_type1.py" "$raw" "$fixtures/pal_2s_open_type1.avi"
rm -rf "$folder"
mkdir -p "$folder"
for ((i = 1; i <= count; i++)); do
  if ((i % 2)); then source="$fixtures/pal_2s_open_type1.avi"; else source="$fixtures/pal_2s_open_type2.avi"; fi
  ln -f "$source" "$(printf '%s/clip%04d.avi' "$folder" "$i")"
done
cat "$folder"/*.avi >/dev/null  # warm cache

"$cli" info "$folder" | grep -c '^File: ' | { read -r listed; [[ $listed == "$count" ]] || { echo "kelvane-cli listed $listed files" >&2; exit 1; }; }

hyperfine --warmup 2 --runs 10 --export-json "$build/open_speed.json" --export-markdown "$build/open_speed.md" \
  -n "kelvane-cli info" "'$cli' info '$folder' > /dev/null" \
  -n "mediainfo" "mediainfo '$folder' > /dev/null"
hyperfine --warmup 0 --runs 2 --export-json "$build/open_speed_ffprobe.json" \
  -n "ffprobe per file" "for f in '$folder'/*.avi; do ffprobe -v error -show_streams \"\$f\"; done > /dev/null"

python3 - "$build/open_speed.json" "$build/open_speed_ffprobe.json" "$count" <<'PYTHON'
import json, sys
results = json.load(open(sys.argv[1]))["results"] + json.load(open(sys.argv[2]))["results"]
count = int(sys.argv[3])
mean = {r["command"]: r["mean"] for r in results}
ours = mean["kelvane-cli info"]
for name, seconds in mean.items():
    ratio = "" if name == "kelvane-cli info" else f"   kelvane-cli is {seconds / ours:.1f}x faster"
    print(f"{name:18} {seconds * 1000:9.1f} ms for {count} files, {seconds * 1000 / count:7.3f} ms per file{ratio}")
PYTHON
