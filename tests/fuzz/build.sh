#!/usr/bin/env bash
# Configures and builds the fuzz build tree: a host build with clang (the normal host build uses g++,
# which has no libFuzzer), without the native tests, in build/fuzz unless TARVOS_FUZZ_BUILD_DIR says
# otherwise. Builds the fuzz target, its seed corpus and the packer the seeds come from.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TARVOS_FUZZ_BUILD_DIR:-$root/build/fuzz}
deps=${TARVOS_DEPS_DIR:-$root/build/deps}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVOS_BUILD_TESTS=OFF \
      -DZSTD_SOURCE_DIR="$deps/zstd" >/dev/null
cmake --build "$build" --target tarvos-fuzz-reader tarvos-fuzz-seeds tarvos-fuzz-completion tarvos-fuzz-completion-seeds \
  tarvos-fuzz-launcher tarvos-fuzz-launcher-seeds
