#!/usr/bin/env bash
# Installs the Debian packages Kelvane needs to build, test and run; only the missing ones.
set -euo pipefail

packages=(
  # build
  cmake g++ ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # platform library and codecs
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libzip-dev libxlsxwriter-dev
  # fonts asked for by the superimposed text and the windows
  fonts-liberation fonts-dejavu
  # test oracles, peers and headless display
  ffmpeg dvgrab mediainfo hyperfine time xvfb xauth python3
  # the French locale: documents written under it must keep dots in their numbers
  locales
  libreoffice-calc-nogui libreoffice-writer-nogui
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

has_french_locale() { locale -a 2>/dev/null | grep -qiE '^fr_FR\.utf-?8$'; }

if ((${#missing[@]} == 0)) && has_french_locale; then
  echo "install-deps: every package is already installed"
  exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! has_french_locale; then
  echo "install-deps: generating the fr_FR.UTF-8 locale"
  "${as_root[@]}" sed -i 's/^# *\(fr_FR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^fr_FR\.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen >/dev/null
fi
