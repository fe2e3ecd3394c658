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
  fuzz_scn_reader fuzz_media_probe fuzz_playlist_reader fuzz_ini_store)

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

# Text seeds for the playlist reader and the ini store: a saved playlist and a preferences file, both
# UTF-16 LE with a byte-order mark and CR LF, and a UTF-8 playlist with comments and a relative entry.
text_seeds="$build/text-seeds"
mkdir -p "$text_seeds"
python3 - "$text_seeds" <<'PY'
import sys, os
folder = sys.argv[1]
def utf16(name, lines):
    open(os.path.join(folder, name), "wb").write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le") + b"\r\n")
utf16("playlist.txt", ["# Kelvane", "# 2 fichiers triés par date", "/home/user/Vidéos/été.avi", "", "clip*.avi"])
utf16("prefs.ini", ["[]", "", "[UIForm]", "TemplateRenommer=%D_%N", "NumberDigits=3", "KeepOpen=True",
                    "Intervalle=2.5", "", "[UIForm\\Export]", "Selected=ShortName,Duration"])
open(os.path.join(folder, "playlist_utf8.txt"), "wb").write(
    "\ufeff# commentaire\r\n  ../vacances.avi \r\n\t\r\n/abs/noël.AVI\n".encode("utf-8"))
PY

status=0
for target in "${targets[@]}"; do
  corpus="$root/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  target_seeds=$seeds
  [[ $target == fuzz_playlist_reader || $target == fuzz_ini_store ]] && target_seeds=$text_seeds
  max_len=300000
  [[ $target_seeds == "$text_seeds" ]] && max_len=65536
  "$build/fuzz/$target" "$corpus" "$target_seeds" -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$build/$target-" -print_final_stats=1 2>&1 | tail -n 12 || status=1
done
exit $status
