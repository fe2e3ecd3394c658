#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a given time on a seed corpus
# made from ../shared/samples and generated fixtures.  Usage: fuzz/run.sh [seconds-per-target] [target...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVANE_FUZZ=ON -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel

targets=("$@")
((${#targets[@]})) || targets=(fuzz_dv_packs fuzz_avi_param fuzz_patcher_scan fuzz_riff_report fuzz_avi_index fuzz_dv_audio
  fuzz_scn_reader fuzz_media_probe)

seeds="$build/seeds"
mkdir -p "$seeds"
samples="$root/../shared/samples"
if [[ -d "$samples" ]]; then
  find "$samples" -type f \( -name '*.avi' -o -name '*.dv' \) -exec cp -f {} "$seeds/" \;
fi
# Small generated AVI files: the AVI walk's seeds need not be megabytes long.
if command -v ffmpeg >/dev/null; then
  ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine -t 0.08 \
    -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 "$seeds/generated_type2.avi" || true
fi

status=0
for target in "${targets[@]}"; do
  corpus="$root/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -max_len=300000 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$build/$target-" -print_final_stats=1 2>&1 | tail -n 12 || status=1
done
exit $status
