#!/usr/bin/env bash
# Cross-compiles the speech kit with its Windows platform layer for 32-bit
# Windows (mingw-w64) and links a program that reaches all of it, so the
# Windows code is checked to compile and link. The sources are those of the
# kit's own CMake list (src/speech/CMakeLists.txt), configured with the
# toolchain file cmake/mingw-w64-i686.cmake. Usage: cross-windows.sh [OUT]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
OUT=$(realpath -m "${1:-build/cross-windows}")
"$ROOT/scripts/install-deps.sh" cross
# -O0 (the Debug type): the check is that the code compiles and links.
cmake -S "$ROOT" -B "$OUT" -G Ninja --toolchain "$ROOT/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$OUT" --parallel "$(nproc)"
file "$OUT/velmora-speech-check.exe" 2>/dev/null || ls -l "$OUT/velmora-speech-check.exe"
