#!/usr/bin/env bash
# Every whole-process benchmark of the helper against its peers, in one run:
# installs the peers, builds, then runs each benchmark in turn (the desktop
# ones on a private headless desktop of their own) and prints its figures
# with the date and the machine's load before and after. bench/README.md is
# written from this command's output.
#
#   bash scripts/bench.sh [--quick]    # --quick: fewer rounds, for a look
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=15
captures=1000
runs=3
if [ "${1:-}" = --quick ]; then
  rounds=3
  captures=100
  runs=1
fi

bash scripts/install-deps.sh --bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

desktop() { bash scripts/headless-desktop.sh "$@" 2> >(grep -v 'Failed to set fd limit' >&2); }
section() {
  echo
  echo "## $1"
  echo "$(date -u '+%Y-%m-%d %H:%M:%S UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
}

section "The line protocol: round trip, pipelined requests and their peak memory, spawn to ready, idle memory"
desktop -- build/bench/protocol-bench --benchmark_counters_tabular=true
section "apps with 1, 10 and 50 apps, against python-xlib"
desktop -- /usr/bin/python3 bench/x11_apps_bench.py --rounds "$rounds"
section "capture against the bare pipeline, scrot, maim and import; memory at 3800x2100"
desktop --size 3840x2160 -- /usr/bin/python3 bench/x11_capture_bench.py --rounds "$rounds" --captures "$captures"
section "Controls of gtk3-widget-factory and a long list, against a pyatspi walk"
desktop -- /usr/bin/python3 bench/atspi_collect_bench.py "$rounds"
section "Controls of GTK 4, Qt 5 and 6, Writer and Firefox, against a full and a showing walk"
desktop -- /usr/bin/python3 bench/atspi_collect_bench.py "$rounds" --toolkits
section "Typing into real apps, against xdotool type"
desktop -- /usr/bin/python3 bench/x11_typing_bench.py "$runs"
section "From the helper's end to every key, button and binding given back"
desktop -- /usr/bin/python3 bench/x11_exit_bench.py "$((runs * 3))"
section "Whole requests with 51 windows on the screen"
desktop -- /usr/bin/python3 -W ignore bench/desktop-requests.py "$((rounds * 2))"
section "Telling our XTest input from another client's"
desktop -- build/bench/own-input-attribution distinct 500
desktop -- build/bench/own-input-attribution same 500
section "What Chromium's renderer accessibility costs a page"
desktop -- /usr/bin/python3 bench/chromium_page_cost.py 3000
section "Controls by ref: act behind another window, act against click, setText against type"
desktop -- /usr/bin/python3 -W ignore bench/control_commands_bench.py 100
# The GNOME desktop, its shell's chatter on standard error left out.
gnome() { desktop --gnome "$@" 2> >(grep -v 'dbus-daemon\|WARNING\|Warning\|^$' >&2); }
# A benchmark run once on each desktop, then its medians set side by side.
on_both_desktops() {
  local scratch
  scratch=$(mktemp -d)
  desktop -- /usr/bin/python3 -W ignore "$1" "$rounds" "$scratch/x11.json"
  gnome -- /usr/bin/python3 -W ignore "$1" "$rounds" "$scratch/gnome.json"
  /usr/bin/python3 bench/compare_desktops.py "$scratch/x11.json" "$scratch/gnome.json"
  rm -rf "$scratch"
}
section "apps, focus, click and type on GNOME (Wayland) against X11, on the same GTK 3 windows"
on_both_desktops bench/desktop_input_bench.py
section "capture on GNOME (Wayland) against X11 on the same windows, and against the shell's own screenshots"
on_both_desktops bench/desktop_capture_bench.py
section "GNOME watching: the user's input told from the helper's"
gnome --allow /usr/bin/python3 -- /usr/bin/python3 -W ignore bench/gnome_watch_bench.py "$((rounds * 10))"
section "GNOME input: the extension's virtual devices against mutter's RemoteDesktop"
gnome --allow /usr/bin/python3 -- /usr/bin/python3 -W ignore bench/gnome_input_routes.py "$rounds"
section "In-process work on the simulated desktop and in memory: typing, JPEG and base64, collecting controls, shrinking"
for program in typing-bench jpeg-bench collection-bench area-downscale-bench; do
  build/bench/$program --benchmark_counters_tabular=true
done
section "done"
