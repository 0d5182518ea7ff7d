#!/usr/bin/env bash
# Smoke test of the private GNOME desktop, run outside any desktop: it starts
# scripts/headless-desktop.sh --gnome itself, since what the teardown leaves
# behind can only be seen once the desktop is gone.
#   1. gnome-desktop-checks.py inside it (environment, monitors, the
#      extension's answer and refusal, GTK 3 and GTK 4 on Wayland); then no
#      process of that desktop is left.
#   2. the same desktop with both GTK windows open, stopped with SIGTERM
#      mid-run; it exits with 143 and no process of it is left.
# Prints the time to ready and the teardown time of each run.
# Usage: tests/e2e/gnome-desktop-smoke.sh [--monitors 1|2]
set -euo pipefail

readonly deadline=60
here=$(cd "$(dirname "$0")" && pwd)
readonly desktop_script=$here/../../scripts/headless-desktop.sh

monitors=1
case "${1:-}" in
  --monitors) monitors=${2:?}; shift 2 ;;
  --monitors=*) monitors=${1#*=}; shift ;;
esac
[ $# -eq 0 ] || { echo "usage: $0 [--monitors 1|2]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/gnome-desktop-smoke.XXXXXX")
desktop_pid=
passed=0

# True while PID runs; a child that exited but was not reaped yet counts as gone.
alive() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

now_us() { echo "${EPOCHREALTIME//[.,]/}"; }
seconds_between() { printf '%d.%02d' $((($2 - $1) / 1000000)) $((($2 - $1) / 10000 % 100)); }

cleanup() {
  [ -z "$desktop_pid" ] || ! alive "$desktop_pid" || kill -TERM "$desktop_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  printf 'gnome-desktop-smoke: FAIL: %s\n' "$*" >&2
  [ ! -s "$work/desktop.err" ] || { echo 'gnome-desktop-smoke: the desktop said:' >&2; tail -n 30 "$work/desktop.err" | sed 's/^/    /' >&2; }
  echo "gnome-desktop-smoke: $passed passed, 1 failed"
  exit 1
}
ok() {
  printf 'gnome-desktop-smoke: ok: %s\n' "$*"
  passed=$((passed + 1))
}

# Pids of the processes whose environment names DIR: everything the desktop
# started inherits its XDG_RUNTIME_DIR, even what the session bus started.
processes_of() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qsF "XDG_RUNTIME_DIR=$1/runtime" "$environ" && basename "$(dirname "$environ")"
  done
  return 0
}

# Waits for DIR's processes to go; fails listing those still there.
expect_nothing_left() {
  local dir=$1 what=$2 left end pid
  end=$(( $(now_us) + 10 * 1000000 ))
  while left=$(processes_of "$dir"); [ -n "$left" ]; do
    if [ "$(now_us)" -ge "$end" ]; then
      for pid in $left; do
        printf '    left: %s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
      done
      fail "$what: processes of the desktop are left 10 s after it exited"
    fi
    sleep 0.1
  done
  [ ! -e "$dir" ] || fail "$what: the private folder $dir is left"
  ok "$what: no process of the desktop is left, and its folder is gone"
}

# Waits for a line starting with WORD in the record FILE; fails after the deadline.
await_record() {
  local file=$1 word=$2 end
  end=$(( $(now_us) + deadline * 1000000 ))
  until grep -q "^$word" "$file" 2>/dev/null; do
    alive "$desktop_pid" || fail "the desktop exited before its command wrote \"$word\""
    [ "$(now_us)" -lt "$end" ] || fail "no \"$word\" from the command within ${deadline} s"
    sleep 0.05
  done
}

# Starts the GNOME desktop in the background running the checks with ARGS...,
# their record in FILE.
start_desktop() {
  local file=$1
  shift
  : >"$file"
  started_us=$(now_us)
  bash "$desktop_script" --gnome --monitors "$monitors" --allow /usr/bin/python3 -- \
    /usr/bin/python3 "$here/gnome-desktop-checks.py" --monitors "$monitors" --record "$file" "$@" \
    </dev/null 2>"$work/desktop.err" &
  desktop_pid=$!
}

# Waits for the desktop to exit; sets status and exited_us.
await_exit() {
  local end
  end=$(( $(now_us) + deadline * 1000000 ))
  while alive "$desktop_pid"; do
    [ "$(now_us)" -lt "$end" ] || fail "the desktop did not exit within ${deadline} s"
    sleep 0.02
  done
  exited_us=$(now_us)
  status=0
  wait "$desktop_pid" || status=$?
  desktop_pid=
}

start_desktop "$work/run1"
await_record "$work/run1" ready
read -r _ dir ready_us <"$work/run1"
await_exit
[ "$status" = 0 ] || fail "the checks inside the desktop failed with status $status"
done_us=$(sed -n 's/^done //p' "$work/run1")
ok "the checks pass inside the desktop ($monitors monitor(s)); ready in $(seconds_between "$started_us" "$ready_us") s, torn down in $(seconds_between "$done_us" "$exited_us") s"
expect_nothing_left "$dir" "after the command's exit"

start_desktop "$work/run2" --hold
await_record "$work/run2" holding
read -r _ dir _ <"$work/run2"
[ -n "$(processes_of "$dir")" ] || fail "no process of the desktop seen while it runs"
signalled_us=$(now_us)
kill -TERM "$desktop_pid"
await_exit
[ "$status" = 143 ] || fail "the desktop exited with $status after SIGTERM, wanted 143"
ok "SIGTERM with GTK 3 and GTK 4 windows open: exit status 143, torn down in $(seconds_between "$signalled_us" "$exited_us") s"
expect_nothing_left "$dir" "after SIGTERM"

echo "gnome-desktop-smoke: $passed passed, 0 failed"
