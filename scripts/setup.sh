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
ctest --test-dir build -L realdata --output-on-failure
./build/tools/demo/torvik-demo --resources build/RealResources \
  nihao zhongguo "xi'an" jintiantianqihenhao nihso zhd 64426 94664
printf 'nihao\nzhongguo\nwomenyiqiquchifan\njintiantianqihenhao\n' | ./build/bench/torvik-typing
