#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything, the tests
# included, into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
BUILD_TYPE=${BUILD_TYPE:-Release}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DVELMORA_TESTS=ON >/dev/null
cmake --build build --parallel "$(nproc)"
