#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and renders audio through it
# with the project's own VST host:
#   scripts/main.sh [input.wav] [--bank FILE] [--preset N] [--layout NAME] [--output FILE]
# Without an input file a generated 5.1 demonstration is rendered.
set -euo pipefail
caller="$PWD"
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target vintrafelsorQM vqm_default_bank vqm_render

# Relative paths given on the command line are the caller's.
cd "$caller"
exec "$repo/build/tools/testhost/vqm_render" --plugin "$repo/build/vintrafelsorQM.so" "$@"
