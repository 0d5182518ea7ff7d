#!/usr/bin/env bash
# Runs a command inside a private headless desktop (Xvfb, openbox, a D-Bus
# session bus and the accessibility bus; with --gnome, GNOME Shell on Wayland
# with our extension instead of Xvfb and openbox), tears the desktop down
# afterwards and exits with the command's status; 125 when the desktop could
# not be set up. See docs/headless-desktop.md.
set -euo pipefail

readonly deadline=10
# GNOME Shell took up to 11 s to own the extension's name on two loaded cores.
readonly shell_deadline=30
# Xvfb's own start, longer: once, right after the fuzz runs, it reported no
# display within 10 s and wrote nothing in its log, with the file cache
# nearly empty; started again it took under a second.
readonly xvfb_deadline=60
here=$(cd "$(dirname "$0")" && pwd)
readonly openbox_rc=$here/../tests/e2e/openbox-rc.xml
readonly extension_installer=$here/../extension/install.sh
readonly extension_bus_name=org.tavrin.Shell
readonly wayland_socket=wayland-tavrin

usage() {
  printf 'usage: %s [--gnome [--allow PATH]... [--scale N [--logical-layout]]] [--monitors 1|2 | --size WxH] -- COMMAND [ARGS...]\n' "$0" >&2
  exit 125
}

desktop=x11
# Executables besides the helper that the GNOME desktop's extension answers;
# only tests that check the extension's own view need this.
allowed_callers=()
monitors=1
# One monitor of this size; two monitors are always 1600x1000 each.
size=1600x1000
# GNOME only: every monitor scaled by this once the shell runs, in the
# physical layout (whole numbers) or the logical one (fractions too).
scale=
layout=physical
while [ $# -gt 0 ]; do
  case $1 in
    --monitors) [ $# -ge 2 ] || usage; monitors=$2; shift 2 ;;
    --monitors=*) monitors=${1#*=}; shift ;;
    --size) [ $# -ge 2 ] || usage; size=$2; shift 2 ;;
    --size=*) size=${1#*=}; shift ;;
    --gnome) desktop=gnome; shift ;;
    --scale) [ $# -ge 2 ] || usage; scale=$2; shift 2 ;;
    --scale=*) scale=${1#*=}; shift ;;
    --logical-layout) layout=logical; shift ;;
    --allow) [ $# -ge 2 ] || usage; allowed_callers+=("$2"); shift 2 ;;
    --allow=*) allowed_callers+=("${1#*=}"); shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] || usage
case $monitors in 1|2) ;; *) usage ;; esac
[[ $size =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]] || usage
[ "$monitors" = 1 ] || [ "$size" = 1600x1000 ] || usage
[ "$desktop" = gnome ] || [ ${#allowed_callers[@]} -eq 0 ] || usage
[ -z "$scale" ] || { [ "$desktop" = gnome ] && [[ $scale =~ ^[1-9](\.[0-9]+)?$ ]]; } || usage
[ "$layout" = physical ] || [ -n "$scale" ] || usage
[ -r "$openbox_rc" ] || { printf 'headless-desktop: no openbox configuration at %s\n' "$openbox_rc" >&2; exit 125; }

now_us() { echo "${EPOCHREALTIME//[.,]/}"; }

# True while PID runs; a child that exited but was not reaped yet counts as gone.
alive() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

if [ -z "${TAVRIN_DESKTOP_INSIDE:-}" ]; then
  # Outside the session bus: make the private directory, start dbus-run-session
  # running this script again inside it, and hand signals on to that inner run
  # so it can stop what it started before the session bus goes away.
  inner_options=(--monitors "$monitors" --size "$size")
  if [ "$desktop" = gnome ]; then
    # The extension answers the helper, and what --allow adds, by real path.
    helper=${TAVRIN_PROGRAM:-$here/../build/src/tavrin-screen}
    inner_options+=(--gnome)
    for caller in "$helper" "${allowed_callers[@]}"; do
      real=$(realpath -e -- "$caller" 2>/dev/null) ||
        { printf 'headless-desktop: no executable at %s (build the helper first)\n' "$caller" >&2; exit 125; }
      inner_options+=(--allow "$real")
    done
    [ -z "$scale" ] || inner_options+=(--scale "$scale")
    [ "$layout" = physical ] || inner_options+=(--logical-layout)
  fi

  dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-desktop.XXXXXX")
  mkdir -m 700 "$dir/runtime" "$dir/config" "$dir/cache" "$dir/data"
  export XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/config
  export XDG_CACHE_HOME=$dir/cache XDG_DATA_HOME=$dir/data
  unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS TAVRIN_DESKTOP
  if [ "$desktop" = gnome ]; then
    # NOTE: the shell reads its settings through dconf, so the settings made
    # here must go there too (a memory backend would keep them to itself);
    # dconf keeps them under the private XDG_CONFIG_HOME.
    mkdir -m 700 "$dir/home"
    export HOME=$dir/home XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME GDK_BACKEND=wayland
    unset DISPLAY GSETTINGS_BACKEND
  else
    export GSETTINGS_BACKEND=memory XDG_SESSION_TYPE=x11
  fi

  session=
  interrupted=0
  forward() {
    interrupted=$1
    local inner
    if inner=$(cat "$dir/inner.pid" 2>/dev/null) && alive "$inner"; then
      kill -TERM "$inner" 2>/dev/null || true
    elif [ -n "$session" ]; then
      kill -TERM "$session" 2>/dev/null || true
    fi
  }
  trap 'forward 130' INT
  trap 'forward 143' TERM
  trap 'forward 129' HUP

  # NOTE: a non-interactive shell gives background jobs /dev/null as input
  # unless they redirect it, so the caller's input is passed on explicitly.
  TAVRIN_DESKTOP_INSIDE=$dir dbus-run-session -- bash "$0" "${inner_options[@]}" -- "$@" <&0 &
  session=$!

  status=0
  while :; do
    wait "$session" && status=0 || status=$?
    alive "$session" || break
  done
  # The session may end before the inner run has finished its teardown when a
  # signal reached the whole process group.
  if inner=$(cat "$dir/inner.pid" 2>/dev/null); then
    end=$(( $(now_us) + deadline * 1000000 ))
    while alive "$inner" && [ "$(now_us)" -lt "$end" ]; do sleep 0.05; done
  fi
  if [ "$interrupted" -ne 0 ]; then
    status=$interrupted
  elif [ ! -e "$dir/inner.pid" ]; then
    printf 'headless-desktop: dbus-run-session could not start the session bus (status %s)\n' "$status" >&2
    status=125
  fi
  rm -rf "$dir"
  exit "$status"
fi

dir=$TAVRIN_DESKTOP_INSIDE
unset TAVRIN_DESKTOP_INSIDE
echo $$ >"$dir/inner.pid"

started_pids=()
started_names=()
command_pid=

started() {
  started_pids+=("$1")
  started_names+=("$2")
}

# Ends PID with SIGTERM, then SIGKILL if it is still there after 5 s.
stop() {
  local pid=$1 name=$2 i
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      alive "$pid" || break
      sleep 0.05
    done
    if alive "$pid"; then
      printf 'headless-desktop: %s (pid %s) did not stop within 5 s; killing it\n' "$name" "$pid" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  wait "$pid" 2>/dev/null || true
}

teardown() {
  local status=$? i
  set +e
  trap '' INT TERM HUP
  [ -z "$command_pid" ] || stop "$command_pid" "the command"
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    stop "${started_pids[i]}" "${started_names[i]}"
  done
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

die() {
  printf 'headless-desktop: %s\n' "$1" >&2
  if [ $# -ge 2 ] && [ -s "$2" ]; then
    printf 'headless-desktop: last lines of %s:\n' "$(basename "$2")" >&2
    tail -n 20 "$2" | sed 's/^/    /' >&2
  fi
  exit 125
}

# Polls CHECK... every 50 ms until it succeeds; fails naming STEP when PID
# exits first or SECONDS pass.
await() {
  local step=$1 pid=$2 log=$3 seconds=$4 end
  shift 4
  end=$(( $(now_us) + seconds * 1000000 ))
  until "$@" >/dev/null 2>&1; do
    alive "$pid" || die "$step: the process exited first" "$log"
    [ "$(now_us)" -lt "$end" ] || die "$step: not ready within ${seconds} s" "$log"
    sleep 0.05
  done
}

has_owner() {
  dbus-send --session --print-reply --reply-timeout=1000 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

# Waits for the owner first: asking org.a11y.Bus before anyone owns it would
# have the session bus start a second launcher.
a11y_bus_ready() {
  has_owner org.a11y.Bus &&
    dbus-send --session --print-reply --reply-timeout=1000 --dest=org.a11y.Bus \
      /org/a11y/bus org.a11y.Bus.GetAddress | grep -q 'string "unix:'
}

start_accessibility_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >"$dir/at-spi.log" 2>&1 &
  started $! at-spi-bus-launcher
  await "at-spi-bus-launcher: org.a11y.Bus address on the session bus" $! "$dir/at-spi.log" "$deadline" a11y_bus_ready
}

start_x11_desktop() {
  if [ "$monitors" = 2 ]; then screen=3200x1000; else screen=$size; fi

  # Xvfb chooses a free display itself and writes its number to the pipe once it
  # accepts connections, so concurrent desktops never race for a number.
  mkfifo "$dir/displayfd"
  exec 4<>"$dir/displayfd"
  Xvfb -displayfd 3 -noreset -nolisten tcp -dpi 96 +extension Composite +extension RANDR \
    -screen 0 "${screen}x24" 3>"$dir/displayfd" 4<&- </dev/null >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  started "$xvfb" Xvfb
  display=
  end=$(( $(now_us) + xvfb_deadline * 1000000 ))
  # NOTE: Xvfb writes the number and its line feed in two writes, so a read that
  # times out between them keeps the number as partial input, kept here.
  until IFS= read -r -t 0.1 -u 4 chunk; do
    display+=$chunk
    alive "$xvfb" || die "Xvfb: exited before reporting its display" "$dir/xvfb.log"
    [ "$(now_us)" -lt "$end" ] || die "Xvfb: no display number within ${xvfb_deadline} s" "$dir/xvfb.log"
  done
  display+=$chunk
  exec 4<&-
  [[ $display =~ ^[0-9]+$ ]] || die "Xvfb: reported \"$display\" instead of a display number" "$dir/xvfb.log"
  export DISPLAY=:$display

  # X clients get a deadline too: Xlib itself would wait for ever on a stuck server.
  x() { timeout 5 "$@"; }

  {
    x xrandr --output screen --primary
    if [ "$monitors" = 2 ]; then
      x xrandr --setmonitor '*left' 1600/423x1000/265+0+0 screen
      x xrandr --setmonitor right 1600/423x1000/265+1600+0 none
    fi
  } >"$dir/xrandr.log" 2>&1 || die "xrandr: could not lay out $monitors monitor(s)" "$dir/xrandr.log"
  listed=$(x xrandr --listmonitors 2>>"$dir/xrandr.log") || die "xrandr: could not list the monitors" "$dir/xrandr.log"
  # One "WxH+X+Y" per monitor, "*" after the primary.
  layout=$(sed -n 's|^ *[0-9]*: [+]*\([*]*\)[^ ]* \([0-9]*\)/[0-9]*x\([0-9]*\)/[0-9]*\([+0-9]*\).*|\2x\3\4\1|p' <<<"$listed" | tr '\n' ' ')
  if [ "$monitors" = 2 ]; then want='1600x1000+0+0* 1600x1000+1600+0 '; else want="$size+0+0* "; fi
  [ "$layout" = "$want" ] || die "xrandr: monitors are \"$layout\", wanted \"$want\"" "$dir/xrandr.log"

  wm_running() { x xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id #'; }
  openbox --sm-disable --config-file "$openbox_rc" </dev/null >"$dir/openbox.log" 2>&1 &
  started $! openbox
  await "openbox: window manager check on the root window" $! "$dir/openbox.log" "$deadline" wm_running

  timeout 5 dbus-update-activation-environment DISPLAY >"$dir/dbus.log" 2>&1 ||
    die "dbus-update-activation-environment: could not pass DISPLAY to the session bus" "$dir/dbus.log"

  start_accessibility_bus
}

# A bus with no services in place of the machine's system bus: with no
# DBUS_SYSTEM_BUS_ADDRESS, gnome-shell asks logind for a seat and session.
start_system_bus() {
  local config=$dir/system-bus.conf address=unix:path=$XDG_RUNTIME_DIR/system_bus_socket
  cat >"$config" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>$address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$config" --nofork --nopidfile </dev/null >"$dir/system-bus.log" 2>&1 &
  started $! "dbus-daemon (system bus)"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
  await "dbus-daemon: the private system bus answering" $! "$dir/system-bus.log" "$deadline" \
    dbus-send --system --print-reply --reply-timeout=1000 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId
}

start_gnome_desktop() {
  local shell_options=(--headless --wayland --no-x11 --wayland-display="$wayland_socket") helpers=() caller shell
  start_system_bus

  # NOTE: libpulse starts a sound server for any client that finds none (the
  # shell's volume control is one); it would outlive the desktop.
  mkdir -p "$XDG_CONFIG_HOME/pulse"
  echo 'autospawn = no' >"$XDG_CONFIG_HOME/pulse/client.conf"
  gsettings set org.gnome.desktop.interface enable-animations false >"$dir/settings.log" 2>&1 ||
    die "gsettings: could not switch animations off" "$dir/settings.log"
  if [ "$layout" = logical ]; then
    gsettings set org.gnome.mutter experimental-features "['scale-monitor-framebuffer']" >>"$dir/settings.log" 2>&1 ||
      die "gsettings: could not choose the logical layout" "$dir/settings.log"
  fi
  for caller in "${allowed_callers[@]}"; do helpers+=(--helper "$caller"); done
  bash "$extension_installer" "${helpers[@]}" >"$dir/extension.log" 2>&1 ||
    die "extension/install.sh: could not install the extension" "$dir/extension.log"

  start_accessibility_bus

  if [ "$monitors" = 2 ]; then
    shell_options+=(--virtual-monitor 1600x1000 --virtual-monitor 1600x1000)
  else
    shell_options+=(--virtual-monitor "$size")
  fi
  shell_ready() { [ -S "$XDG_RUNTIME_DIR/$wayland_socket" ] && has_owner "$extension_bus_name"; }
  # Run from the private folder: the shell has been seen to crash on SIGTERM,
  # and a core file would land in its working folder.
  (cd "$dir" && exec gnome-shell "${shell_options[@]}") </dev/null >"$dir/gnome-shell.log" 2>&1 &
  shell=$!
  started "$shell" gnome-shell
  await "gnome-shell: $extension_bus_name owned on the session bus" "$shell" "$dir/gnome-shell.log" "$shell_deadline" shell_ready

  # NOTE: the shell starts in the overview, where a new window is not given
  # the focus; it is left here as a user would leave it. It is shown during
  # start-up, around the time the extension loads, so it is awaited first.
  overview_shown() {
    dbus-send --session --print-reply --reply-timeout=1000 --dest=org.gnome.Shell /org/gnome/Shell \
      org.freedesktop.DBus.Properties.Get string:org.gnome.Shell string:OverviewActive | grep -q "boolean $1"
  }
  await "gnome-shell: the overview shown at start-up" "$shell" "$dir/gnome-shell.log" "$shell_deadline" overview_shown true
  dbus-send --session --print-reply --reply-timeout=1000 --dest=org.gnome.Shell /org/gnome/Shell \
    org.freedesktop.DBus.Properties.Set string:org.gnome.Shell string:OverviewActive variant:boolean:false \
    >/dev/null 2>>"$dir/gnome-shell.log" || die "gnome-shell: could not leave the overview" "$dir/gnome-shell.log"
  await "gnome-shell: the overview left" "$shell" "$dir/gnome-shell.log" "$deadline" overview_shown false
  if [ -n "$scale" ]; then
    /usr/bin/python3 "$here/gnome-monitor-scale.py" "$scale" >"$dir/scale.log" 2>&1 ||
      die "gnome-monitor-scale.py: could not scale the monitors by $scale" "$dir/scale.log"
  fi

  export WAYLAND_DISPLAY=$wayland_socket GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland TAVRIN_DESKTOP=gnome
}

if [ "$desktop" = gnome ]; then start_gnome_desktop; else start_x11_desktop; fi

"$@" <&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit "$status"
