#!/usr/bin/env bash
# Installs the Debian packages the project needs, by group:
#   build     compilers (clang 16 with its fuzzer runtime for the fuzz targets), the core
#             libraries and the test and benchmark frameworks
#   data      the open data the resource files are generated from, and the libraries of the
#             generators' own tools (tools/data)
#   programs  the input method program, its fcitx5 frontend addon, its panels and the headless
#             desktop its end-to-end tests run on
# With no group named, all of them. Only missing packages are installed, so a machine that has
# them all makes no network call.
#
# A Debian -dev package's CMake config may ask for further packages (find_dependency): those are
# listed here too, beside the package that needs them, because a machine that happens to have them
# hides their absence.
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config git python3
  libicu-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # random UUIDs of the usage statistics
  uuid-dev
  # the loopback server of the HTTP tests; its pkg-config file asks for brotli, zlib and OpenSSL
  libcpp-httplib-dev libbrotli-dev zlib1g-dev
  # the fuzz targets (scripts/fuzz.sh): clang 14 cannot compile GCC 12's std::expected
  clang-16 libclang-rt-16-dev
  # the bus-message fuzz target marshals and reads messages with libdbus
  libdbus-1-dev
  # compiler outputs cached by their inputs, so a fresh clone rebuilds only what changed
  ccache
  # update archives, unpacked safely after their signature is checked
  libarchive-dev
)

data=(
  python3
  libime-bin libime-data libime-data-language-model
  python3-jieba
  rime-data-wubi rime-data-emoji opencc
  unicode-data unicode-cldr-core
  wamerican
  sunpinyin-data sunpinyin-utils libsunpinyin-dev
  # LibIMECoreConfig.cmake asks for Fcitx5Utils and Boost's headers
  libimecore-dev libfcitx5utils-dev libboost-dev
  espeak-ng sox libsndfile1-dev pkg-config
  # WordNet's exception lists: the irregular base forms of the word look-up (en_lemmas.tsv)
  wordnet-base
  # the reference engine the development set is measured against (bench/devset); optional for
  # the build, but the development set's evaluation needs it
  libimepinyin-dev
)

programs=(
  qt6-base-dev qt6-base-dev-tools libgl-dev libvulkan-dev libxkbcommon-dev
  # the companion app's icons
  qt6-svg-dev
  fcitx5 libfcitx5core-dev libfcitx5config-dev libfcitx5utils-dev fcitx5-modules-dev
  fcitx5-frontend-qt6 fcitx5-frontend-gtk3
  libx11-dev libxi-dev libxtst-dev libxfixes-dev
  # window capture where a compositor keeps the window's pixels
  libxcomposite-dev
  # the chat window capture talks to the X server through xcb: errors come back per request
  # instead of through Xlib's one process-wide handler, and the connection is thread-safe
  libxcb1-dev libxcb-composite0-dev
  # text recognition of chat windows and screenshots, with its Chinese and English models
  libtesseract-dev libleptonica-dev tesseract-ocr-chi-sim tesseract-ocr-eng
  # the Ask window's answer view; Qt6WebEngineCoreConfig.cmake asks for Quick, WebChannel and
  # Positioning, Qt6WebEngineWidgetsConfig.cmake for QuickWidgets and PrintSupport
  qt6-webengine-dev qt6-declarative-dev qt6-webchannel-dev qt6-positioning-dev
  # the answer sanitiser's HTML parser, and the reader of other input methods' word stores
  libxml2-dev libsqlite3-dev
  libatspi2.0-dev at-spi2-core
  # speaking: clips decoded by libsndfile (MP3 through mpg123), played through the sound server's
  # simple API, and the local voice through Speech Dispatcher or espeak-ng with its voices
  libsndfile1-dev libpulse-dev libspeechd-dev libespeak-ng-dev espeak-ng-data espeak-ng
  # the input method's allocator: a keystroke allocates and frees thousands of small strings
  # and vectors, which jemalloc's per-thread caches serve faster than glibc's malloc
  libjemalloc-dev
  # the installed fonts' coverage decides which candidates can be shown
  libfontconfig-dev fonts-noto-cjk fonts-noto-color-emoji
  # Zefra's Latin-script interfaces: the Chinese font draws an apostrophe a full em wide
  fonts-noto-core
  xvfb xdotool x11-utils dbus dbus-x11 imagemagick
  # the chat window capture's tests: a reparenting window manager, and a compositor
  openbox xcompmgr
  # a clipboard owner of other targets (text, an image) for the clipboard and swap tests
  xclip
  # a system tray on the test desktop, where fcitx5 and the input method show their icons
  trayer
  # the update test signs its release package as a publisher does (openssl pkeyutl)
  openssl
  python3-gi gir1.2-gtk-3.0
  # opening zefra-ime: URLs as a desktop does, through the scheme's .desktop registration
  xdg-utils desktop-file-utils
  # the cloud account's token and clip key in the desktop's Secret Service (the tests run
  # gnome-keyring-daemon in their own session); the Ask window's actions find applications
  # through GIO's desktop entries and files through plocate's database
  libsecret-1-dev gnome-keyring libglib2.0-dev plocate
)

groups=("$@")
((${#groups[@]})) || groups=(build data programs)

packages=()
for g in "${groups[@]}"; do
  case "$g" in
    build) packages+=("${build[@]}") ;;
    data)
      packages+=("${data[@]}")
      # npm may come with a Node.js that is not Debian's (whose package then conflicts with
      # Debian's npm): ask for the package only when there is no npm command at all.
      command -v npm >/dev/null 2>&1 || packages+=(npm)
      ;;
    programs) packages+=("${programs[@]}") ;;
    *) echo "deps.sh: unknown group '$g' (build, data, programs)" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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
