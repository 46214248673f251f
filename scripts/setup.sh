#!/usr/bin/env bash
# Installs what the project needs, builds it, generates the resource files from open data in
# Debian packages, and runs the main job on them.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache (when CMake finds it) shares compiler outputs between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

bash scripts/deps.sh build data programs
# Generated files are cached by their inputs' hashes outside the build tree, so a new build tree
# (or a fresh clone on the same machine) reuses them.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/torvik"
# Configured as scripts/test.sh configures it, so the test command reuses this build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVIK_WERROR=ON \
  -DTORVIK_DATA_CACHE_DIR="$cache/data" -DTORVIK_DATA_NPM_DIR="$cache/npm" \
  -DTORVIK_DATA_DEB_DIR="$cache/deb"
cmake --build build
cmake --build build --target real-resources
ctest --test-dir build -L realdata --output-on-failure
./build/tools/demo/torvik-demo --resources build/RealResources \
  nihao zhongguo "xi'an" jintiantianqihenhao nihso zhd 64426 94664
printf 'nihao\nzhongguo\nwomenyiqiquchifan\njintiantianqihenhao\n' | ./build/bench/torvik-typing
# The main job on a desktop: the project installed into a prefix, fcitx5 with TorvikIME as its
# only input method on a headless X server (Xvfb, a private session bus), the sample lines typed
# into a Qt text field; it prints what landed there and writes a screenshot.
cmake --install build --prefix build/desktop-prefix >/dev/null
/usr/bin/python3 tools/desktop/torvik_desktop.py --prefix build/desktop-prefix \
  --textwindow build/tools/desktop/torvik-textwindow --screenshot build/desktop.png
