#!/usr/bin/env bash
# Cross-compiles the speech kit with its Windows platform layer for 32-bit
# Windows (mingw-w64) and links a program that reaches all of it, so the
# Windows code is checked to compile and link. Usage: cross-windows.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build/cross-windows}
CXX=${CXX_WINDOWS:-i686-w64-mingw32-g++-posix}
mkdir -p "$OUT"

# safe_filename.cpp needs utf8proc, which Debian does not build for Windows;
# the Linux back-ends' services (posix*.cpp) are not Windows code.
SOURCES=(
  src/text/utf8.cpp src/text/huge_pages.cpp
  src/speech/output.cpp src/speech/auto.cpp src/speech/load_library.cpp src/speech/libload.cpp
  src/speech/com.cpp src/speech/backend_support.cpp src/speech/jaws.cpp src/speech/window_eyes.cpp
  src/speech/sapi5.cpp src/speech/nvda.cpp src/speech/system_access.cpp src/speech/dolphin.cpp
  src/speech/pc_talker.cpp src/speech/speech_dispatcher.cpp src/speech/espeak.cpp
  src/speech/voiceover.cpp src/speech/app_paths.cpp src/speech/winpaths.cpp src/speech/utf16.cpp
  src/speech/speak.cpp
  src/speech/platform/library.cpp src/speech/platform/std_file_system.cpp
  src/speech/platform/windows.cpp src/speech/platform/windows_com.cpp
  src/speech/platform/windows_folders.cpp
  tests/speech/windows_link_check.cpp
)
FLAGS=(-std=c++20 -O0 -Wall -Wextra -Werror -Isrc -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN)

printf '%s\n' "${SOURCES[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'o="$0/$(echo "$1" | tr / _).o"; "$2" '"${FLAGS[*]}"' -c "$1" -o "$o"' "$OUT" {} "$CXX"
OBJECTS=()
for s in "${SOURCES[@]}"; do OBJECTS+=("$OUT/$(echo "$s" | tr / _).o"); done
"$CXX" -static -o "$OUT/velmora-speech-check.exe" "${OBJECTS[@]}" \
  -lole32 -loleaut32 -luuid -lshell32 -luser32
file "$OUT/velmora-speech-check.exe" 2>/dev/null || ls -l "$OUT/velmora-speech-check.exe"
