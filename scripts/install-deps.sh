#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, so that building and
# running the program never pulls in a test tool.
#
#   scripts/install-deps.sh [GROUP...]        install what is missing
#   scripts/install-deps.sh --list [GROUP...] print the packages, one a line
#
# GROUP is one of
#   run    build the program and use it: compiler, CMake, the libraries it
#          links, and what a user needs beside it (Speech Dispatcher with
#          eSpeak NG, Aspell with its English dictionary)
#   test   run, and every tool the test suite uses (scripts/test.sh); the
#          suite runs the fuzz targets and the Windows cross-build too, so
#          this takes the fuzz and cross groups in
#   fuzz   run, and clang with libFuzzer (scripts/fuzz.sh)
#   cross  run, and mingw-w64 (scripts/cross-windows.sh)
#   bench  run, and cmark-gfm and GNU time to compare against (bench/run.sh)
# Without a group: all of them. Does nothing when everything is present;
# needs root (or sudo) otherwise.
set -euo pipefail

BUILD=(
  build-essential cmake ninja-build pkg-config
  libpcre2-dev libutf8proc-dev nlohmann-json3-dev libcli11-dev
  libcurl4-openssl-dev libssl-dev libglib2.0-dev libzip-dev
  libwxgtk3.2-dev libgtk-3-dev
  libspeechd-dev libespeak-ng-dev
)
# speech-dispatcher needs its audio plugins to be heard at all; they are a
# dependency of the daemon and named here so the list says so.
RUNTIME=(
  speech-dispatcher speech-dispatcher-espeak-ng speech-dispatcher-audio-plugins espeak-ng
  aspell aspell-en
)
# The private desktop of the GUI tests (Xvfb, a session bus, the
# accessibility tree, keys from outside, a window manager, Orca speaking
# into a PulseAudio null sink), the certificate of the HTTPS tests, and
# strace, which kills the program at a chosen file operation.
TEST=(
  libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-bin at-spi2-core
  python3 python3-gi gir1.2-atspi-2.0 xdotool openbox x11-utils
  orca pulseaudio
  openssl strace
)
FUZZ=(clang libclang-rt-14-dev llvm)
CROSS=(g++-mingw-w64-i686-posix)
BENCH=(cmark-gfm libcmark-gfm-dev time)

packages_of() {
  case "$1" in
    run) printf '%s\n' "${BUILD[@]}" "${RUNTIME[@]}" ;;
    test) printf '%s\n' "${BUILD[@]}" "${RUNTIME[@]}" "${TEST[@]}" "${FUZZ[@]}" "${CROSS[@]}" ;;
    fuzz) printf '%s\n' "${BUILD[@]}" "${RUNTIME[@]}" "${FUZZ[@]}" ;;
    cross) printf '%s\n' "${BUILD[@]}" "${RUNTIME[@]}" "${CROSS[@]}" ;;
    bench) printf '%s\n' "${BUILD[@]}" "${RUNTIME[@]}" "${BENCH[@]}" ;;
    *) echo "install-deps.sh: unknown group '$1' (run, test, fuzz, cross, bench)" >&2; return 2 ;;
  esac
}

LIST=
if [ "${1:-}" = --list ]; then LIST=1; shift; fi
GROUPS_WANTED=("$@")
if [ ${#GROUPS_WANTED[@]} -eq 0 ]; then GROUPS_WANTED=(test bench); fi

PACKAGES=()
for g in "${GROUPS_WANTED[@]}"; do
  list=$(packages_of "$g")
  while read -r p; do
    case " ${PACKAGES[*]} " in *" $p "*) ;; *) PACKAGES+=("$p") ;; esac
  done <<<"$list"
done

if [ -n "$LIST" ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
