#!/usr/bin/env bash
# Installs what is missing, builds what the example needs (the host tool, both modules, the
# platform library and the example tree with its generated sounds; no tests) and plays the
# example horn: through the audio device, or into a WAV file when there is none (the tool says
# which). Further arguments go to tonwerk play (--release 1.4, --out FILE.wav).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
echo "play-example: configuring build/" >&2
cmake --preset default >/dev/null
echo "play-example: building the tool, the modules and the example sounds" >&2
cmake --build --preset default --target example
echo "play-example: build/tools/tonwerk play --root build/examples Loco Horn Set1 0 $*" >&2
exec build/tools/tonwerk play --root build/examples Loco Horn Set1 0 "$@"
