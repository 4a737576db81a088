#!/usr/bin/env bash
# Builds Velmora and runs it. Until the main window exists this prints the
# engine's reading of a Markdown file (or of standard input).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >&2
exec build/tools/engine_dump "$@"
