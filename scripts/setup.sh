#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the main job on the shipped data.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cmake --build build --target resources
./build/tools/demo/torvik-demo --resources build/Resources nihao zhongguo xian "xi'an" zg 94664486
