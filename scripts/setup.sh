#!/usr/bin/env bash
# Installs what the project needs, builds it, generates the resource files from open data in
# Debian packages, and runs the main job on them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash tools/data/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cmake --build build --target real-resources
./build/tools/demo/torvik-demo --resources build/RealResources \
  nihao zhongguo "xi'an" shi zg 64426 94664486
