#!/usr/bin/env bash
# Builds the program and runs the GUI benchmark (bench/gui/gui_bench.py) on
# generated 100 KB, 1 MB and 20 MB documents. With --gedit it installs gedit
# when missing and measures it on the same files. Other arguments go to the
# benchmark (try --help).
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/install-deps.sh test
for a in "$@"; do
  if [ "$a" = --gedit ] && ! command -v gedit >/dev/null; then
    apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends gedit >&2
  fi
done
./scripts/build.sh >&2
exec /usr/bin/python3 bench/gui/gui_bench.py "$@"
