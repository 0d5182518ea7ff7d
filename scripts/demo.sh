#!/usr/bin/env bash
# Installs what is needed, builds, and runs a demo session: each request is
# printed with the helper's reply. Until the desktop backend drives real apps,
# the session runs on the simulated desktop of demo/sim-scene.json.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tavrin-screen tavrin-screen-sim >/dev/null

coproc helper { build/src/tavrin-screen-sim demo/sim-scene.json; }
trap 'kill "$helper_PID" 2>/dev/null || true' EXIT

reply() {
  local line
  if IFS= read -r -t 5 line <&"${helper[0]}"; then
    printf '  <- %s\n' "$line"
  else
    printf '  <- (no reply within 5 s)\n'
    exit 1
  fi
}

reply  # the ready event
while IFS= read -r request; do
  printf '%s\n' "$request" >&"${helper[1]}"
  printf -- '-> %s\n' "$request"
  case "$request" in
    \{*) reply ;;
    *) printf '  (ignored: not a JSON object)\n' ;;
  esac
done < demo/sim-session.jsonl
