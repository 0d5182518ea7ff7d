#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Idempotent and non-interactive; the one place in the project that installs
# anything. With --bench, also the peers the benchmarks compare against.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libicu-dev libturbojpeg0-dev libglib2.0-dev
  libx11-dev libxrandr-dev libxtst-dev libxi-dev libxss-dev libxkbcommon-dev
  libx11-xcb-dev libxcb1-dev libxcb-damage0-dev libxcb-res0-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-shm0-dev
  libxcomposite-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  locales
  xvfb openbox x11-utils x11-xserver-utils dbus-daemon dbus-bin at-spi2-core
  python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 python3-pyatspi gtk-3-examples mousepad python3-pyqt5 python3-pyqt6 xdotool python3-xlib
  x11-xkb-utils xterm python3-tk
  libreoffice-writer-nogui libreoffice-gtk3
  firefox-esr
  chromium
)

# The private GNOME desktop on Wayland (headless-desktop.sh --gnome).
# NOTE: the shell's settings daemon needs a sound server; unless pulseaudio is
# named, apt picks pipewire-audio, whose pipewire-alsa makes PipeWire the
# machine's ALSA device. No portal packages: GTK apps in the X11 desktops
# would start portals.
gnome_packages=(gnome-shell mutter pulseaudio gsettings-desktop-schemas)
packages+=("${gnome_packages[@]}")

# Peers that the desktop benchmarks measure side by side with the helper,
# and strace, with which one counts the helper's calls;
# only with --bench.
bench_packages=(maim scrot imagemagick strace gnome-screenshot)
[ "${1:-}" = --bench ] && packages+=("${bench_packages[@]}")

# A locale whose decimal separator is a comma, so tests can show that numbers
# are read the same whatever the locale.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_comma_locale
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=300
"${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}" >/dev/null
ensure_comma_locale
