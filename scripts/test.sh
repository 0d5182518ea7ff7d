#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the optimised build,
# the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded ones with ThreadSanitizer, a short fuzz run of each fuzz
# target, then the desktop tests on a private headless desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# The benchmarks are built too, so that they keep compiling.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The tests that run the reader thread, `work`, the main run loop, the
# watcher and the capture tasks together, built with ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TSAN=ON -DTAVRIN_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target core-tests process-tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^threads$'

# A short fuzz run of each target, starting from the checked-in seeds; new
# finds go to a scratch corpus. Longer runs: docs/robustness.md.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_requests fuzz_readers
for target in requests readers; do
  scratch=$(mktemp -d)
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time=60 -max_len=4096 -rss_limit_mb=2048 \
      -artifact_prefix=build-fuzz/ -print_final_stats=1 "$scratch" "tests/fuzz/corpus/$target" \
      >"$scratch/log" 2>&1; then
    cat "$scratch/log"
    echo "fuzz_$target found a fault; the input is in build-fuzz/" >&2
    exit 1
  fi
  grep '^stat::' "$scratch/log"
  rm -rf "$scratch"
done

# The Linux desktop backend on a private headless desktop, with one monitor and with two.
for monitors in 1 2; do
  TAVRIN_E2E_MONITORS=$monitors bash scripts/headless-desktop.sh --monitors "$monitors" -- \
    bash -c "tests/e2e/desktop-smoke.sh --monitors $monitors && build/tests/desktop-tests &&
      /usr/bin/python3 -W ignore::DeprecationWarning -m unittest discover -s tests/e2e -p 'test_*.py'"
done

# The private GNOME desktop on Wayland (the smoke test starts it itself), then
# the helper on it, with one monitor and with two.
for monitors in 1 2; do
  bash tests/e2e/gnome-desktop-smoke.sh --monitors "$monitors"
  bash scripts/headless-desktop.sh --gnome --allow /usr/bin/python3 --monitors "$monitors" -- \
    /usr/bin/python3 -W ignore::DeprecationWarning -m unittest discover -s tests/e2e -p 'test_gnome.py'
done

# A monitor of twice the density in the shell's physical layout (whole
# scales, the default) and one at 1.25 in its logical layout (fractions):
# capture, controls and menus. The mouse tests read the apps' own
# coordinates, which the physical layout halves, so they run unscaled only.
for scaling in "--scale 2" "--scale 1.25 --logical-layout"; do
  # shellcheck disable=SC2086 # two words, or three
  bash scripts/headless-desktop.sh --gnome --size 3200x2000 $scaling --allow /usr/bin/python3 -- \
    /usr/bin/python3 -W ignore::DeprecationWarning -m unittest discover -s tests/e2e -p 'test_gnome.py' \
      -k CaptureAndControls -k Menus
done
