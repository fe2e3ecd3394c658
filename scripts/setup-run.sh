#!/usr/bin/env bash
# Installs what is missing, builds Kelvane (Release) and starts it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --parallel
# The desktop window arrives with the main-window step; until then the command-line front end
# introduces itself.
exec "$root/build/release/src/cli/kelvane-cli" --help "$@"
