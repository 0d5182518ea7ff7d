#!/usr/bin/env bash
# extension/install.sh against a fake gnome-shell of each version and a
# private settings store (GSettings' keyfile backend, no bus needed): the entry
# point it picks, the allowed executables it writes, and the enabled
# extensions it leaves. A failing case prints its name.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
readonly source_dir=$here/../../extension
readonly installer=$source_dir/install.sh
readonly uuid=tavrin-screen@tavrin.org

work=$(mktemp -d "${TMPDIR:-/tmp}/extension-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

# A fresh home, settings store and fake gnome-shell reporting VERSION.
setup() {
  rm -rf "$work/case"
  mkdir -p "$work/case/bin" "$work/case/config" "$work/case/data" "$work/case/home" "$work/case/helpers"
  printf '#!/bin/sh\necho "GNOME Shell %s"\n' "$1" >"$work/case/bin/gnome-shell"
  chmod +x "$work/case/bin/gnome-shell"
  printf '#!/bin/sh\n' >"$work/case/helpers/tavrin-screen"
  chmod +x "$work/case/helpers/tavrin-screen"
  ln -s tavrin-screen "$work/case/helpers/link-to-helper"
}

in_case() {
  env PATH="$work/case/bin:$PATH" HOME="$work/case/home" XDG_CONFIG_HOME="$work/case/config" \
    XDG_DATA_HOME="$work/case/data" GSETTINGS_BACKEND=keyfile "$@"
}
enabled() { in_case gsettings get org.gnome.shell enabled-extensions; }
installed() { echo "$work/case/data/gnome-shell/extensions/$uuid/$1"; }

check() {
  local name=$1 got=$2 want=$3
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    printf 'install_test: FAIL: %s\n  got:  %s\n  want: %s\n' "$name" "$got" "$want" >&2
    failed=$((failed + 1))
  fi
}

# Which entry point each shell version gets, and whether service.js is the
# ES module export appended.
versions=(
  "43.9 entry-legacy.js plain"
  "44.1 entry-legacy.js plain"
  "45.0 entry-module.js module"
  "47.2 entry-module.js module"
)
for row in "${versions[@]}"; do
  read -r version entry service <<<"$row"
  setup "$version"
  in_case bash "$installer" --helper "$work/case/helpers/link-to-helper" >/dev/null
  check "GNOME $version installs $entry as extension.js" \
    "$(cmp -s "$source_dir/$entry" "$(installed extension.js)" && echo same)" same
  if [ "$service" = module ]; then want=$(cat "$source_dir/service.js"; printf '\nexport { createService };'); else want=$(cat "$source_dir/service.js"); fi
  check "GNOME $version service.js ($service)" "$(cat "$(installed service.js)")" "$want"
  check "GNOME $version metadata.json" "$(cmp -s "$source_dir/metadata.json" "$(installed metadata.json)" && echo same)" same
  check "GNOME $version allowed-executables holds the helper's real path" \
    "$(cat "$(installed allowed-executables)")" "$work/case/helpers/tavrin-screen"
  check "GNOME $version enabled" "$(enabled)" "['$uuid']"
done

# Other enabled extensions are kept, and a second run adds nothing.
setup 43.9
in_case gsettings set org.gnome.shell enabled-extensions "['other@example.org', 'more@example.org']"
in_case bash "$installer" --helper "$work/case/helpers/tavrin-screen" >/dev/null
in_case bash "$installer" --helper "$work/case/helpers/tavrin-screen" >/dev/null
check "other enabled extensions are kept, ours once" "$(enabled)" "['other@example.org', 'more@example.org', '$uuid']"

# Several helpers, one a line.
setup 43.9
cp "$work/case/helpers/tavrin-screen" "$work/case/helpers/second"
in_case bash "$installer" --helper "$work/case/helpers/tavrin-screen" --helper "$work/case/helpers/second" >/dev/null
check "two helpers" "$(cat "$(installed allowed-executables)")" "$work/case/helpers/tavrin-screen
$work/case/helpers/second"

# Refusals leave nothing installed or enabled.
refusals=(
  "a missing helper|43.9|$work/case/helpers/missing"
  "a shell older than 43|42.5|$work/case/helpers/tavrin-screen"
  "a helper that is a folder|43.9|$work/case/helpers"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name version helper <<<"$row"
  setup "$version"
  status=0
  in_case bash "$installer" --helper "$helper" >/dev/null 2>&1 || status=$?
  check "$name is refused" "$status" 1
  check "$name enables nothing" "$(enabled)" "@as []"
  check "$name installs nothing" "$(ls "$work/case/data")" ""
done

echo "install_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
