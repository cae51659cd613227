#!/usr/bin/env bash
# Sets up, builds and runs every test; then fuzzes briefly where clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DBRENIK_WERROR=ON

# Fuzzing first, so that CTest's summary closes the run.
if command -v clang++ >/dev/null 2>&1 && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1"
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DBRENIK_BUILD_TESTS=OFF -DBRENIK_BUILD_FUZZERS=ON \
        -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build build-fuzz -j"$(nproc)"
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "Fuzzing $name for ${FUZZ_SECONDS:-15} s"
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
      "build-fuzz/fuzz/$name" -max_total_time="${FUZZ_SECONDS:-15}" -print_final_stats=0 "$work" 2>&1 | tail -n 3
    rm -rf "$work"
  done
fi

cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
