#!/usr/bin/env bash
# Installs what is needed, builds, and runs a demo session on a private
# headless desktop: tavrin-screen drives the GTK fixture app, and each request
# is printed with the helper's reply and what the app shows afterwards.
# With --gnome, on a private GNOME desktop on Wayland, driving a GTK 4 app.
set -euo pipefail
cd "$(dirname "$0")/.."

desktop=x11
case "${1:-}" in
  "") ;;
  --gnome) desktop=gnome ;;
  *) echo "usage: $0 [--gnome]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tavrin-screen >/dev/null

# What the desktop's own services say on the way (the session bus's file
# limit, the shell's services starting) is not the demo's.
if [ "$desktop" = gnome ]; then
  bash scripts/headless-desktop.sh --gnome -- /usr/bin/python3 -W ignore demo/gnome-demo.py \
    2> >(grep -v 'Failed to set fd limit\|dbus-daemon\|WARNING\|^$' >&2)
else
  bash scripts/headless-desktop.sh -- /usr/bin/python3 demo/desktop-demo.py 2> >(grep -v 'Failed to set fd limit' >&2)
fi
