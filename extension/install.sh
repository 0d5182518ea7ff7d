#!/usr/bin/env bash
# Installs the tavrin-screen GNOME Shell extension for the current user and
# enables it. GNOME Shell loads extensions only when it starts, so the user
# logs out and in once afterwards.
#
# usage: install.sh [--helper PATH]...
#   --helper PATH  a helper executable allowed to call the extension (may be
#                  given more than once); default: build/src/tavrin-screen
#                  next to this folder.
set -euo pipefail

readonly uuid=tavrin-screen@tavrin.org
here=$(cd "$(dirname "$0")" && pwd)

fail() { printf 'install.sh: %s\n' "$1" >&2; exit 1; }
usage() { printf 'usage: %s [--helper PATH]...\n' "$0" >&2; exit 2; }

helpers=()
while [ $# -gt 0 ]; do
  case $1 in
    --helper) [ $# -ge 2 ] || usage; helpers+=("$2"); shift 2 ;;
    --helper=*) helpers+=("${1#*=}"); shift ;;
    *) usage ;;
  esac
done
[ ${#helpers[@]} -gt 0 ] || helpers=("$here/../build/src/tavrin-screen")

# The extension compares these with /proc/PID/exe of each caller, which the
# kernel gives as an absolute path with every symbolic link resolved.
allowed=()
for helper in "${helpers[@]}"; do
  real=$(realpath -e -- "$helper" 2>/dev/null) || fail "no helper executable at $helper (build it first, or pass --helper)"
  [ -f "$real" ] && [ -x "$real" ] || fail "$real is not an executable file"
  allowed+=("$real")
done

version=$(gnome-shell --version 2>/dev/null) || fail "gnome-shell is not installed"
major=$(sed -n 's/^GNOME Shell \([0-9][0-9]*\)\..*/\1/p' <<<"$version")
[ -n "$major" ] || fail "cannot read the version in \"$version\""
[ "$major" -ge 43 ] || fail "GNOME Shell $major is too old; 43 or later is needed"

target=${XDG_DATA_HOME:-$HOME/.local/share}/gnome-shell/extensions/$uuid
mkdir -p "$target"
cp "$here/metadata.json" "$target/metadata.json"
cp "$here/service.js" "$target/service.js"
# NOTE: 43 and 44 load extensions as legacy imports, 45 and later as ES
# modules; the two cannot share an entry point.
if [ "$major" -le 44 ]; then
  cp "$here/entry-legacy.js" "$target/extension.js"
else
  cp "$here/entry-module.js" "$target/extension.js"
  printf '\nexport { createService };\n' >>"$target/service.js"
fi
printf '%s\n' "${allowed[@]}" >"$target/allowed-executables"

# Adds the uuid to the enabled extensions, keeping every other one listed.
enabled=$(gsettings get org.gnome.shell enabled-extensions) || fail "gsettings cannot read org.gnome.shell enabled-extensions"
case $enabled in
  *"'$uuid'"*) ;;
  '@as []' | '[]') gsettings set org.gnome.shell enabled-extensions "['$uuid']" ;;
  *']') gsettings set org.gnome.shell enabled-extensions "${enabled%]}, '$uuid']" ;;
  *) fail "cannot read the enabled extensions \"$enabled\"" ;;
esac

printf 'Installed %s for GNOME Shell %s in %s\n' "$uuid" "$major" "$target"
printf 'Helpers allowed to call it:\n'
printf '  %s\n' "${allowed[@]}"
if [ "$(gsettings get org.gnome.shell disable-user-extensions 2>/dev/null)" = true ]; then
  printf 'Note: user extensions are switched off (org.gnome.shell disable-user-extensions); switch them on in Extensions.\n'
fi
printf 'Log out and in once: GNOME Shell loads extensions only when it starts.\n'
printf '(Only GNOME Shell 43 has been tested.)\n'
