#!/usr/bin/env bash
# Parallel unpacking against today's launcher, under Wine, in one run: per corpus the cold and warm
# starts of the launcher made with --parallel-unpack ("parallel"), of the same image without it
# ("off"), of both with --quick-check ("quick", "quick-parallel") and of a launcher made from
# BASELINE_IMAGE ("today": the image of the revision to compare with, such as the parent commit's), all
# from the same container, in an order that turns round by round; beside them the floors of the two
# writers: writing alone and the checksum pass alone, each on one thread and on two
# (bench-write-only.exe, bench-decode-only.exe), the container's hash, and the two process starts
# (bench-pass.exe). Prints the medians and the ratios; not part of the test suite, and bench/RESULTS.md
# is left as it is.
#   bench/parallel-unpack.sh BASELINE_IMAGE
# From the environment: TARVOS_BENCH_ROUNDS (default 7), TARVOS_BENCH_CORPORA (default "corpus npm"),
# TARVOS_BENCH_DIR (default build/bench-parallel), TARVOS_BENCH_HOST_BUILD (default build/host, whose
# command makes the launchers). Run scripts/build.sh first. A start that Wine itself could not make is
# run once more (scripts/wine-env.sh); any other failure ends the run.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: bench/parallel-unpack.sh BASELINE_IMAGE" >&2
  exit 2
fi
baseline_image=$(realpath "$1")
work=${TARVOS_BENCH_DIR:-$root/build/bench-parallel}
host_build=${TARVOS_BENCH_HOST_BUILD:-$root/build/host}
rounds=${TARVOS_BENCH_ROUNDS:-7}
read -r -a corpora <<<"${TARVOS_BENCH_CORPORA:-corpus npm}"
packer=$host_build/bin/tarvos-onefile
exit_code=37
say() { printf 'parallel-unpack: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }
[ -x "$packer" ] || die "no command at $packer: run scripts/build.sh first"
mkdir -p "$work"
log=$work/build.log

say "building the bench programs and the image (log: $log)"
cmake -S "$root" -B "$work/windows" -G Ninja --toolchain "$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTARVOS_HOST_BIN_DIR="$host_build/bin" -DZSTD_SOURCE_DIR="$root/build/deps/zstd" \
  -DTARVOS_BUILD_TESTS=OFF -DTARVOS_BUILD_BENCH=ON -DTARVOS_BENCH_LAUNCHERS= >"$log" 2>&1 || die "cmake failed"
cmake --build "$work/windows" -j6 --target bench-main bench-pass bench-driver bench-write-only bench-decode-only \
  tarvos_launcher_image >>"$log" 2>&1 || die "the build failed"
win=$work/windows/bench/windows
image=$work/windows/tarvos-launcher-image.exe

unpackers=(today off parallel quick quick-parallel)
for c in "${corpora[@]}"; do
  d=$work/$c
  if [ ! -f "$d/corpus.txt" ] || ! cmp -s "$win/bench-main.exe" "$d/app/bench-main.exe"; then
    say "building corpus '$c'"
    rm -rf "$d" && mkdir -p "$d"
    case "$c" in
      corpus) "$root/bench/build-corpus.sh" "$d/app" >"$d/corpus.txt" ;;
      npm) "$root/bench/build-npm-corpus.sh" "$d/app" >"$d/corpus.txt" 2>>"$log" ;;
      *) die "unknown corpus '$c' (corpus, npm)" ;;
    esac
    cp "$win/bench-main.exe" "$d/app/bench-main.exe"
    "$packer" pack -q "$d/app" bench-main.exe "$d/container"
  fi
  for u in "${unpackers[@]}"; do
    rm -rf "${d:?}/$u" && mkdir -p "$d/$u"
    case "$u" in
      today) options=(--image "$baseline_image") ;;
      off) options=(--image "$image") ;;
      parallel) options=(--image "$image" --parallel-unpack) ;;
      quick) options=(--image "$image" --quick-check) ;;
      quick-parallel) options=(--image "$image" --quick-check --parallel-unpack) ;;
    esac
    "$packer" -q "${options[@]}" --template '{PROGRAM_DIR}\cache' --company "Tarvos Bench" \
      --product "Tarvos Bench Corpus" --app-version 1.0.0.0 --container "$d/container" "$d/$u/launcher.exe"
  done
done

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
tarvos_wine_ready "$work/wine-prefix"
trap 'tarvos_wine_stop "$work/wine-prefix" >/dev/null 2>&1 || true' EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# run [AGAIN] PROGRAM ARGS...: PROGRAM's output lands in $work/out; Wine's failure to start a process
# runs it once more, after AGAIN (what makes a cold start cold again).
run() {
  local again=$1 status=0
  shift
  "$TARVOS_WINE" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 0 ] && tarvos_wine_start_failed "$work/err"; then
    say "Wine could not start a process; running it once more: $*"
    eval "$again"
    status=0
    "$TARVOS_WINE" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  fi
  [ "$status" -eq 0 ] || { cat "$work/out" "$work/err" >&2; die "failed: $*"; }
}
# The value of KEY in the last line of $work/out.
value() { tail -1 "$work/out" | tr -d '\r' | tr ' ' '\n' | sed -n "s/^$1=//p"; }
recording=0
sample() { if [ "$recording" = 1 ]; then echo "$2" >>"$work/samples/$1"; fi; }
drive() { run "$1" "$win/bench-driver.exe" --expect "$exit_code" "${@:2}"; }

one_round() {
  local r=$1 c d u i cache
  drive : "$(winpath "$win/bench-pass.exe")" "$(winpath "$win/bench-main.exe")" "$exit_code"
  sample pass "$(value us)"
  for c in "${corpora[@]}"; do
    d=$work/$c
    for i in "${!unpackers[@]}"; do
      u=${unpackers[$(((i + r) % ${#unpackers[@]}))]}
      cache=$d/$u/cache
      rm -rf "$cache" && sync
      drive "rm -rf '$cache' && sync" "$(winpath "$d/$u/launcher.exe")" "$exit_code"
      sample "$c.$u.cold" "$(value us)"
      [ "$recording" = 1 ] || diff -r -x .tarvos-onefile-checked "$d/app" "$cache" >/dev/null || die "$c: $u's cold start differs from the application"
      drive : "$(winpath "$d/$u/launcher.exe")" "$exit_code"
      sample "$c.$u.warm" "$(value us)"
    done
    for threads in 1 2; do
      rm -rf "$d/write-only" && sync
      run "rm -rf '$d/write-only' && sync" "$win/bench-write-only.exe" "$(winpath "$d/container")" \
        "$(winpath "$d/write-only")" "$threads"
      sample "$c.write_only_$threads" "$(awk -v s="$(value seconds)" 'BEGIN {printf "%.0f", s * 1e6}')"
      [ "$recording" = 1 ] || diff -r "$d/app" "$d/write-only" >/dev/null || die "$c: bench-write-only differs"
    done
    run : "$win/bench-decode-only.exe" "$(winpath "$d/container")" "$(winpath "$d/parallel/cache")"
    sample "$c.decode_only" "$(awk -v s="$(value decode_seconds)" 'BEGIN {printf "%.0f", s * 1e6}')"
    sample "$c.hash" "$(awk -v s="$(value hash_seconds)" 'BEGIN {printf "%.0f", s * 1e6}')"
    sample "$c.checksum_1" "$(awk -v s="$(value checksum_seconds)" 'BEGIN {printf "%.0f", s * 1e6}')"
    sample "$c.checksum_2" "$(awk -v s="$(value checksum2_seconds)" 'BEGIN {printf "%.0f", s * 1e6}')"
  done
}

rm -rf "$work/samples" && mkdir -p "$work/samples"
say "checking what every launcher and floor writes"
one_round 0
recording=1
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for r in $(seq 1 "$rounds"); do
  say "round $r of $rounds"
  one_round "$r"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { sort -n "$work/samples/$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ms() { awk -v v="$(median "$1")" 'BEGIN {printf "%.1f", v / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "Parallel unpacking under $("$TARVOS_WINE" --version), $rounds rounds, medians in ms;" \
  "load average before $load_before, after $load_after"
echo "baseline image: $baseline_image ($(stat -c %s "$baseline_image") bytes); this image: $(stat -c %s "$image") bytes"
pass=$(median pass)
echo "two process starts (bench-pass): $(ms pass)"
for c in "${corpora[@]}"; do
  echo
  echo "$c: $(head -1 "$work/$c/corpus.txt")"
  printf '%-6s %9s %9s %9s %9s %9s %10s %10s %10s %10s %16s\n' start today off parallel quick quick-par \
    "off/today" "par/today" "qk/today" "qkpar/today" "par/(pass+floor)"
  for s in cold warm; do
    today=$(median "$c.today.$s")
    # What the start can't beat: its two process starts, and writing on two threads for a cold start; for
    # a warm one, which needn't decode, the container's hash and the checksums on two threads.
    if [ "$s" = cold ]; then
      limit=$(awk -v p="$pass" -v w="$(median "$c.write_only_2")" 'BEGIN {print p + w}')
    else
      limit=$(awk -v p="$pass" -v h="$(median "$c.hash")" -v k="$(median "$c.checksum_2")" 'BEGIN {print p + h + k}')
    fi
    printf '%-6s %9s %9s %9s %9s %9s %10s %10s %10s %10s %16s\n' "$s" "$(ms "$c.today.$s")" "$(ms "$c.off.$s")" \
      "$(ms "$c.parallel.$s")" "$(ms "$c.quick.$s")" "$(ms "$c.quick-parallel.$s")" \
      "$(ratio "$(median "$c.off.$s")" "$today")" "$(ratio "$(median "$c.parallel.$s")" "$today")" \
      "$(ratio "$(median "$c.quick.$s")" "$today")" "$(ratio "$(median "$c.quick-parallel.$s")" "$today")" \
      "$(ratio "$(median "$c.parallel.$s")" "$limit")"
  done
  echo "floors: write-only $(ms "$c.write_only_1") on one thread, $(ms "$c.write_only_2") on two" \
    "($(ratio "$(median "$c.write_only_2")" "$(median "$c.write_only_1")")); checksum pass $(ms "$c.checksum_1")," \
    "$(ms "$c.checksum_2") on two ($(ratio "$(median "$c.checksum_2")" "$(median "$c.checksum_1")")); decode-only $(ms "$c.decode_only");" \
    "hash $(ms "$c.hash")"
  echo "warm off/(pass+hash+checksums): $(ratio "$(median "$c.off.warm")" "$(awk -v p="$pass" -v h="$(median "$c.hash")" \
    -v k="$(median "$c.checksum_1")" 'BEGIN {print p + h + k}')")"
done
