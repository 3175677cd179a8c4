#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh             the normal build (build/)
#   scripts/test.sh sanitize    AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
#   scripts/test.sh clang       Clang with warnings as errors (build-clang/)
#   scripts/test.sh tsan        ThreadSanitizer with Clang, warnings as errors (build-tsan/),
#                               without the tests that need the stock interpreters
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
