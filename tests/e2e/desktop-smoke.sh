#!/usr/bin/env bash
# Smoke test of the private headless desktop and the fixture app. Checks each
# fact independently of the desktop script: the X extensions, the monitor
# layout, the window list and window placement, and the accessibility tree.
# Usage: scripts/headless-desktop.sh [--monitors N] -- tests/e2e/desktop-smoke.sh [--monitors N]
set -euo pipefail

readonly deadline=10
here=$(cd "$(dirname "$0")" && pwd)

monitors=1
case "${1:-}" in
  --monitors) monitors=${2:?}; shift 2 ;;
  --monitors=*) monitors=${1#*=}; shift ;;
esac
[ $# -eq 0 ] || { echo "usage: $0 [--monitors 1|2]" >&2; exit 2; }

logs=$(mktemp -d "${TMPDIR:-/tmp}/desktop-smoke.XXXXXX")
children=()
passed=0

# True while PID runs; a child that exited but was not reaped yet counts as gone.
alive() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

cleanup() {
  local pid i
  for pid in "${children[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      alive "$pid" || break
      sleep 0.05
    done
    ! alive "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$logs"
}
trap cleanup EXIT

fail() {
  local log
  printf 'desktop-smoke: FAIL: %s\n' "$*" >&2
  for log in "$logs"/*.log; do
    [ -s "$log" ] || continue
    printf 'desktop-smoke: %s said:\n' "$(basename "$log" .log)" >&2
    tail -n 20 "$log" | sed 's/^/    /' >&2
  done
  echo "desktop-smoke: $passed passed, 1 failed"
  exit 1
}
ok() {
  printf 'desktop-smoke: ok: %s\n' "$*"
  passed=$((passed + 1))
}

now_us() { echo "${EPOCHREALTIME//[.,]/}"; }

# X clients get a deadline too: Xlib itself would wait for ever on a stuck server.
x() { timeout 5 "$@"; }

# Polls CHECK... every 50 ms; fails with WHAT once the deadline passes.
await() {
  local what=$1 end
  shift
  end=$(( $(now_us) + deadline * 1000000 ))
  until "$@"; do
    [ "$(now_us)" -lt "$end" ] || fail "$what (waited ${deadline} s)"
    sleep 0.05
  done
}

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run me inside scripts/headless-desktop.sh"

extensions=$(x xdpyinfo -queryExtensions) || fail "xdpyinfo could not query the X server on $DISPLAY"
for extension in Composite RANDR XTEST DAMAGE XFIXES; do
  grep -q "^ *$extension " <<<"$extensions" || fail "the X server lacks the $extension extension"
done
ok "X extensions Composite, RANDR, XTEST, DAMAGE and XFIXES are present"

listed=$(x xrandr --listmonitors) || fail "xrandr --listmonitors failed"
# One "WxH+X+Y" per monitor, "*" after the primary.
layout=$(sed -n 's|^ *[0-9]*: [+]*\([*]*\)[^ ]* \([0-9]*\)/[0-9]*x\([0-9]*\)/[0-9]*\([+0-9]*\).*|\2x\3\4\1|p' <<<"$listed" | tr '\n' ' ')
case $monitors in
  1) want='1600x1000+0+0* ' ;;
  2) want='1600x1000+0+0* 1600x1000+1600+0 ' ;;
  *) fail "cannot check a layout of $monitors monitors" ;;
esac
[ "$layout" = "$want" ] || fail "monitors are \"$layout\", wanted \"$want\"; xrandr said: $listed"
ok "$monitors monitor(s): $layout"

# Starts the fixture app with ARGS... and waits for its "ready <pid>" line;
# sets fixture_pid. What it writes on standard error is shown on failure only:
# GTK 3 warns on each menu item pressed through AT-SPI while its menu is closed.
start_fixture() {
  local line='' out
  exec {out}< <(exec /usr/bin/python3 "$here/fixture-app.py" "$@" 2>"$logs/fixture-${#children[@]}.log")
  fixture_pid=$!
  children+=("$fixture_pid")
  read -r -t "$deadline" -u "$out" line ||
    fail "fixture app $* printed no ready line within ${deadline} s"
  [ "$line" = "ready $fixture_pid" ] || fail "fixture app printed \"$line\", wanted \"ready $fixture_pid\""
}

# Prints the _NET_CLIENT_LIST window whose _NET_WM_PID is PID.
client_of() {
  local window
  for window in $(x xprop -root -notype _NET_CLIENT_LIST | sed -n 's/^[^#]*# //p' | tr ',' ' '); do
    if x xprop -id "$window" -notype _NET_WM_PID | grep -qx "_NET_WM_PID = $1"; then
      echo "$window"
      return 0
    fi
  done
  return 1
}

# Checks that the window manager lists PID's window with TITLE, its frame's
# top left corner at X,Y and its inside W by H.
check_window() {
  local pid=$1 title=$2 x=$3 y=$4 w=$5 h=$6 window extents left top info ax ay aw ah
  await "no window of pid $pid in _NET_CLIENT_LIST" client_of "$pid" >/dev/null
  window=$(client_of "$pid")
  x xprop -id "$window" -notype _NET_WM_NAME | grep -qxF "_NET_WM_NAME = \"$title\"" ||
    fail "window $window of pid $pid is not titled \"$title\": $(x xprop -id "$window" _NET_WM_NAME)"
  extents=$(x xprop -id "$window" -notype _NET_FRAME_EXTENTS | sed -n 's/^_NET_FRAME_EXTENTS = //p')
  [ -n "$extents" ] || fail "window $window has no _NET_FRAME_EXTENTS"
  IFS=', ' read -r left _ top _ <<<"$extents"
  info=$(x xwininfo -id "$window")
  ax=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  ay=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  aw=$(sed -n 's/^ *Width: *//p' <<<"$info")
  ah=$(sed -n 's/^ *Height: *//p' <<<"$info")
  [ "$((ax - left)),$((ay - top)) ${aw}x${ah}" = "$x,$y ${w}x${h}" ] ||
    fail "\"$title\" has its frame at $((ax - left)),$((ay - top)) and is ${aw}x${ah}, wanted $x,$y ${w}x${h}"
  ok "\"$title\" (pid $pid) is in _NET_CLIENT_LIST as $window, frame at $x,$y, inside ${w}x${h}"
}

start_fixture
check_window "$fixture_pid" "Tavrin Fixture" 100 80 720 560

# NOTE: timeout bounds the whole check, since one AT-SPI call to a stuck app
# may block for 25 s.
timeout $((4 * deadline)) /usr/bin/python3 "$here/fixture-atspi-check.py" "$fixture_pid" "$deadline" ||
  fail "AT-SPI check of the fixture app"
ok "AT-SPI sees the menu bar and the controls; Control+S, a button, the check box and two menu items show in the status label"

# A second fixture with its own title, place and size: on the right monitor
# when there are two.
if [ "$monitors" = 2 ]; then second_x=1700; else second_x=900; fi
start_fixture --title "Tavrin Fixture 2" --at "$second_x,120" --size 500x400
check_window "$fixture_pid" "Tavrin Fixture 2" "$second_x" 120 500 400

if command -v gtk3-widget-factory >/dev/null; then
  gtk3-widget-factory </dev/null >/dev/null 2>"$logs/gtk3-widget-factory.log" &
  children+=($!)
  await "no gtk3-widget-factory window in _NET_CLIENT_LIST" client_of $! >/dev/null
  ok "gtk3-widget-factory's window appears in _NET_CLIENT_LIST"
  echo "desktop-smoke: $passed passed, 0 failed"
else
  echo "desktop-smoke: skipped: gtk3-widget-factory is not installed"
  echo "desktop-smoke: $passed passed, 0 failed, 1 skipped"
fi
