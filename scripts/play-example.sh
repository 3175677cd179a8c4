#!/usr/bin/env bash
# Installs what is missing, builds, and plays the example horn: through the audio device, or
# into a WAV file when there is none (the tool says which).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
exec build/tools/tonwerk play --root build/examples Loco Horn Set1 0 "$@"
