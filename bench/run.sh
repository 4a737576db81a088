#!/usr/bin/env bash
# Builds a Release tree and runs the engine benchmark. Installs the Debian
# packages it needs first. The report ends with Markdown tables for the README.
# Extra arguments go to engine_bench (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh bench
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >&2
cmake --build build-release --target engine_bench >&2
exec build-release/bench/engine/engine_bench "$@"
