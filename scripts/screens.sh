#!/usr/bin/env bash
# Builds the program and renders every window and dialog offscreen into PNG files:
#   scripts/screens.sh [folder]      (default build/screens)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/screens}
if [ ! -f build/CMakeCache.txt ]; then
  bash scripts/build.sh
else
  cmake --build build -j"$(nproc)" --target screens >/dev/null
fi
mkdir -p "$folder"
QT_QPA_PLATFORM=offscreen build/bin/screens "$folder"
