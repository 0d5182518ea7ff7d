#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the optimised build,
# the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then the desktop tests on a private headless desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The Linux desktop backend on a private headless desktop, with one monitor and with two.
for monitors in 1 2; do
  TAVRIN_E2E_MONITORS=$monitors bash scripts/headless-desktop.sh --monitors "$monitors" -- \
    bash -c "tests/e2e/desktop-smoke.sh --monitors $monitors && build/tests/desktop-tests &&
      /usr/bin/python3 -W ignore::DeprecationWarning -m unittest discover -s tests/e2e -p 'test_*.py'"
done
