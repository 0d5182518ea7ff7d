#!/usr/bin/env bash
# Installs what is needed, builds, and runs a demo session on a private
# headless desktop: tavrin-screen drives the GTK fixture app, and each request
# is printed with the helper's reply and what the app shows afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tavrin-screen >/dev/null

# The session bus's own complaint about its file limit is not the demo's.
bash scripts/headless-desktop.sh -- /usr/bin/python3 demo/desktop-demo.py 2> >(grep -v 'Failed to set fd limit' >&2)
