#!/usr/bin/env bash
# Installs the Debian packages that the real resource files are generated from (the
# `real-resources` build target), and npm, which that target uses to fetch its pinned npm source
# packages into the build tree. The tests do not need them. Only missing packages are installed,
# so a machine that has them all makes no network call.
set -euo pipefail

packages=(
  python3
  libime-bin libime-data libime-data-language-model
  python3-jieba
  rime-data-wubi rime-data-emoji opencc
  unicode-data unicode-cldr-core
  wamerican
  sunpinyin-data sunpinyin-utils libsunpinyin-dev
  libimecore-dev
  espeak-ng sox libsndfile1-dev pkg-config
  # the reference engine the development set is measured against (bench/devset)
  libimepinyin-dev libboost-dev
)
# npm may come with a Node.js that is not Debian's (whose package then conflicts with Debian's
# npm): ask for the package only when there is no npm command at all.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
