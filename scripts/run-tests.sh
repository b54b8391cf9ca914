#!/usr/bin/env bash
# Runs the whole suite under a private X server (GUI and clipboard tests need one)
# with Mesa's software Vulkan driver.
set -euo pipefail
build=${1:-build/relwithdebinfo}
jobs=${2:-$(nproc)}
export LIBGL_ALWAYS_SOFTWARE=1
# Only sanitizer builds read these; libraries that keep process-lifetime caches are not leaks of ours.
scripts=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cd "$build"
exec xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$jobs" --timeout 600
