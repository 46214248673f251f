#!/usr/bin/env bash
# Installs the Debian packages that the real resource files are generated from (the
# `real-resources` build target). The tests do not need them. Only missing packages are
# installed, so a machine that has them all makes no network call.
set -euo pipefail

packages=(
  python3
  libime-bin libime-data
  python3-jieba
)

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
