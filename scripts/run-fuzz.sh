#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each for a bounded
# time, then replays the kept crash inputs (tests/data/malformed/<parser>/).
# Usage: scripts/run-fuzz.sh [build-folder] [jobs] [seconds-per-target]
# FOLVIN_FUZZ_CLANG=16 picks clang-16 (default: clang-19, else clang-16, else clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/fuzz}
jobs=${2:-2}
seconds=${3:-10}
# clang 14 (Debian's default) cannot compile libstdc++ 12's std::expected; clang 16 can once it
# reports the C++20 concepts level it implements; clang 19 needs nothing.
cxxflags=""
if [[ -n "${FOLVIN_FUZZ_CLANG:-}" ]]; then
  cc=clang-$FOLVIN_FUZZ_CLANG cxx=clang++-$FOLVIN_FUZZ_CLANG
  [[ $FOLVIN_FUZZ_CLANG -lt 19 ]] && cxxflags="-D__cpp_concepts=202002L -Wno-macro-redefined"
elif command -v clang++-19 > /dev/null; then
  cc=clang-19 cxx=clang++-19
elif command -v clang++-16 > /dev/null; then
  cc=clang-16 cxx=clang++-16 cxxflags="-D__cpp_concepts=202002L -Wno-macro-redefined"
else
  cc=clang cxx=clang++
fi
CC=$cc CXX=$cxx CXXFLAGS="$cxxflags" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLVIN_FUZZ=ON -DFOLVIN_TESTS=OFF -DFOLVIN_BENCH=OFF -DFOLVIN_FUZZ_SECONDS="$seconds" > /dev/null
targets=$(cd "$root/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets
exec ctest --test-dir "$build/fuzz" --output-on-failure -j "$jobs"
