#!/usr/bin/env bash
# Builds everything and runs every test, once: a test that passes only on a
# second try has found a fault. GUI tests need a display and a session bus,
# so the whole suite runs under Xvfb and a private D-Bus session. The X
# server never resets (a reset as its last client leaves drops a client that
# is connecting) and repeats no key (a release that arrives late under load
# would type the key twice).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" dbus-run-session -- \
  ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
