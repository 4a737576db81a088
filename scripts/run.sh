#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments (files to open or
# create, addresses to fetch, --autosave-seconds N, --help). Installs only what
# building and running need, and builds only the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run >&2
BUILD_TYPE=${BUILD_TYPE:-Release}
# A first configure leaves the tests out, since their packages may be absent;
# a build that scripts/test.sh has configured keeps its tests, so switching
# between the two commands neither drops them nor rebuilds the program.
TESTS=()
if [ ! -f build/CMakeCache.txt ]; then TESTS=(-DVELMORA_TESTS=OFF); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${TESTS[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" --target velmora >&2
exec build/src/app/velmora "$@"
