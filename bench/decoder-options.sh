#!/usr/bin/env bash
# Weighs zstd's size options for the launcher: one Windows build tree per option (the decoder built
# with it on top of the project's own settings), the image each gives, and its decoding speed under
# Wine next to the project's settings, all measured in one run.
#   bench/decoder-options.sh [ROUNDS [OPTION...]]     default 25 rounds, every option below
# Options: x1 x2 short long x1short o2 os noinline nobmi2. Needs build/host (scripts/build.sh). The
# container decoded is bench/run's corpus container when there is one (build/bench/corpus.container),
# else it packs the corpus (bench/build-corpus.sh) once into build/decoder-options.
# Each round decodes with every build once, in an order that rotates every round; the ratio is the
# median over the rounds of (build's time / the project's build's time in the same round).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-25}
shift || true
work=$root/build/decoder-options
declare -A flags=(
  [x1]="-DHUF_FORCE_DECOMPRESS_X1" [x2]="-DHUF_FORCE_DECOMPRESS_X2"
  [short]="-DZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT" [long]="-DZSTD_FORCE_DECOMPRESS_SEQUENCES_LONG"
  [x1short]="-DHUF_FORCE_DECOMPRESS_X1;-DZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT"
  [o2]="-O2" [os]="-Os" [noinline]="-DZSTD_NO_INLINE" [nobmi2]="-DDYNAMIC_BMI2=0")
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(x1 x2 short long x1short o2 os noinline nobmi2)
for option in "${options[@]}"; do
  [ -n "${flags[$option]:-}" ] || { echo "decoder-options: unknown option $option" >&2; exit 2; }
done
[ -x "$root/build/host/bin/tarvos-onefile" ] || { echo "decoder-options: run scripts/build.sh first" >&2; exit 1; }
mkdir -p "$work"

container=$root/build/bench/corpus.container
if [ ! -f "$container" ]; then
  container=$work/corpus.container
  if [ ! -f "$container" ]; then
    echo "packing the corpus" >&2
    "$root/bench/build-corpus.sh" "$work/app" >&2
    main=$(cd "$work/app" && find . -name '*.exe' | sort | head -1 | cut -c3-)
    "$root/build/host/bin/tarvos-onefile" pack -q "$work/app" "$main" "$container"
  fi
fi

builds=(project "${options[@]}")
for build in "${builds[@]}"; do
  echo "building $build" >&2
  tree=$work/$build
  cmake -S "$root" -B "$tree" -G Ninja --toolchain "$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTARVOS_HOST_BIN_DIR="$root/build/host/bin" -DZSTD_SOURCE_DIR="$root/build/deps/zstd" \
    -DTARVOS_BUILD_TESTS=OFF -DTARVOS_BUILD_BENCH=ON -DTARVOS_ZSTD_OPTIONS="${flags[$build]:-}" >"$tree.log" 2>&1 ||
    { tail -20 "$tree.log" >&2; exit 1; }
  cmake --build "$tree" --target hello-onefile bench-reader >>"$tree.log" 2>&1 || { tail -20 "$tree.log" >&2; exit 1; }
done

# The image without container and resources, as bench/image-size.sh counts it.
image_bytes() {
  local tree=$1 rsrc
  rsrc=$(x86_64-w64-mingw32-objdump -h "$tree/examples/hello-onefile.exe" | awk '$2 == ".rsrc" { print "0x" $3 }')
  echo $(($(stat -c %s "$tree/examples/hello-onefile.exe") - $(stat -c %s "$tree/examples/hello-onefile.container") -
    (rsrc + 511) / 512 * 512))
}

. "$root/scripts/wine-env.sh"
prefix=$work/wine-prefix
tarvos_wine_ready "$prefix"
trap 'tarvos_wine_stop "$prefix"' EXIT
times=$work/times
rm -rf "$times" && mkdir -p "$times"
container_w="Z:${container//\//\\}"
decode() { # decode BUILD: seconds of the decoding alone
  "$TARVOS_WINE" "$work/$1/bench/windows/bench-reader.exe" decode "$container_w" </dev/null |
    sed -n 's/.* seconds=\([0-9.]*\).*/\1/p'
}
for build in "${builds[@]}"; do decode "$build" >/dev/null; done # page in the container and each program
order=("${builds[@]}")
for ((round = 1; round <= rounds; round++)); do
  order=("${order[@]:1}" "${order[0]}")
  for build in "${order[@]}"; do decode "$build" >>"$times/$build"; done
done

project_image=$(image_bytes "$work/project")
echo "container: $container; $rounds rounds"
printf '| %-9s | %-60s | %9s | %7s | %9s | %5s |\n' build "decoder options" image saves "median ms" ratio
printf '|%s|%s|%s|%s|%s|%s|\n' --- --- --: --: --: --:
for build in "${builds[@]}"; do
  image=$(image_bytes "$work/$build")
  added=${flags[$build]:-none: the project settings}
  median=$(sort -n "$times/$build" | awk '{ t[NR] = $1 } END { printf "%.0f", t[int((NR + 1) / 2)] * 1000 }')
  ratio=$(paste "$times/project" "$times/$build" | awk '{ print $2 / $1 }' | sort -n |
    awk '{ r[NR] = $1 } END { printf "%.3f", r[int((NR + 1) / 2)] }')
  printf '| %-9s | %-60s | %9d | %7d | %9s | %5s |\n' "$build" "$added" "$image" \
    $((project_image - image)) "$median" "$ratio"
done
