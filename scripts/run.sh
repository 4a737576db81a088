#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments (files to open or
# create, addresses to fetch, --autosave-seconds N, --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >&2
exec build/src/app/velmora "$@"
