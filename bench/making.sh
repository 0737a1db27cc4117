#!/usr/bin/env bash
# Making a launcher: the tarvos-onefile command, which completes the prebuilt launcher image, against
# the old way, which compiled and linked every launcher in a CMake build of its own; for the example
# application and for the benchmark corpus, in one run, the variants taking turns in every round. It
# also measures the command's own share beyond compression: `pack` alone (the same container, no
# launcher) and the completion alone (--container with that container). And the compression against
# zstd's own command on a tar of the same files, for the corpus and for ffmpeg (one 61.5 MiB program):
# `zstd -19 -T0 --long=W -B<the packer's job size>` (the same window and jobs), the same with the
# packer's overlap (--zstd=ovlog=), and plain `zstd -19 -T0`; with the wall and CPU times of each, and
# for ffmpeg also the command with one thread.
#   bench/making.sh [OLD_COMMIT]    default: the last commit that still compiled every launcher
# Settings: TARVOS_MAKING_ROUNDS (default 3), TARVOS_MAKING_DIR (default build/making; the old
# commit's worktree, the corpus, the tars and the outputs go there), TARVOS_MAKING_OLD_TREE (a checkout
# of the old commit to use instead of a worktree of its own), TARVOS_MAKING_SKIP_BUILD=1 (both trees
# are built already), TARVOS_MAKING_FFMPEG_DIR (where ffmpeg for Windows is unpacked from its npm
# package, default $TMPDIR/tarvos-making-ffmpeg: outside the repository, it is no part of it).
# Prints a table in Markdown; bench/MAKING.md holds the last run's.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${TARVOS_MAKING_DIR:-$root/build/making}
rounds=${TARVOS_MAKING_ROUNDS:-3}
say() { echo "making: $*" >&2; }

old_commit=${1:-$(git -C "$root" rev-list -n 1 HEAD -- resources/payload.S.in)^}
old_commit=$(git -C "$root" rev-parse --verify "$old_commit^{commit}")
old=${TARVOS_MAKING_OLD_TREE:-$work/old}
mkdir -p "$work"
if [ -n "${TARVOS_MAKING_OLD_TREE:-}" ]; then
  [ "$(git -C "$old" rev-parse HEAD)" = "$old_commit" ] || { say "$old is not at $old_commit"; exit 1; }
elif [ "$(git -C "$old" rev-parse HEAD 2>/dev/null || true)" != "$old_commit" ]; then
  say "checking out the old way ($old_commit) in $old"
  git -C "$root" worktree remove --force "$old" 2>/dev/null || rm -rf "$old"
  git -C "$root" worktree add --detach "$old" "$old_commit" >/dev/null
fi
if [ "${TARVOS_MAKING_SKIP_BUILD:-0}" != 1 ]; then
  say "building both trees (log in $work/build.log)"
  "$root/scripts/build.sh" >"$work/build.log" 2>&1
  # The old tree takes the zstd sources the new one fetched.
  mkdir -p "$old/build"
  [ -e "$old/build/deps" ] || cp -al "$root/build/deps" "$old/build/deps"
  "$old/scripts/build.sh" >>"$work/build.log" 2>&1
fi
old_command=$old/build/install/bin/tarvos-onefile
new_command=$root/build/install/bin/tarvos-onefile

# The inputs: the example application as its build stages it, the corpus with the example's program
# as its main program, and ffmpeg for Windows as an npm package ships it (ffmpeg.exe, README.md,
# package.json).
example=$root/build/windows/examples/hello-app
corpus=$work/corpus
if [ ! -f "$corpus/main.exe" ]; then
  say "building the corpus"
  "$root/bench/build-corpus.sh" "$corpus" >&2
  cp "$example/hello.exe" "$corpus/main.exe"
fi
ffmpeg_package=@ffmpeg-installer/win32-x64@4.1.0
ffmpeg_dir=${TARVOS_MAKING_FFMPEG_DIR:-${TMPDIR:-/tmp}/tarvos-making-ffmpeg}
ffmpeg=$ffmpeg_dir/package
if [ ! -f "$ffmpeg/ffmpeg.exe" ]; then
  say "fetching $ffmpeg_package into $ffmpeg_dir"
  command -v npm >/dev/null || { say "npm is missing"; exit 1; }
  rm -rf "$ffmpeg_dir" && mkdir -p "$ffmpeg_dir"
  (cd "$ffmpeg_dir" && npm pack --silent "$ffmpeg_package" >/dev/null && tar -xzf ./*.tgz)
fi
command -v zstd >/dev/null || { say "zstd is missing (scripts/setup.sh bench installs it)"; exit 1; }
# zstd's command on the same files: a tar of each application, and the packer's window and job size.
tar -cf "$work/corpus.tar" -C "$corpus" .
tar -cf "$work/ffmpeg.tar" -C "$ffmpeg" .
constant() { sed -n "s/^constexpr int $1 = \(.*\);.*/\1/p" "$root/packer/container_writer.h"; }
job_size=$(( $(constant kJobSize) )) overlap_log=$(( $(constant kOverlapLog) ))
{ [ "$job_size" -gt 0 ] && [ "$overlap_log" -gt 0 ]; } || { say "no kJobSize or kOverlapLog in packer/container_writer.h"; exit 1; }

out=$work/out
# Launchers made alike have the same name, which is their default product.
rm -rf "$out" && mkdir -p "$out/from-container" "$out/one-thread"
declare -A times cpu
now() { date +%s%N; }
measure() { # measure <name> <command...>: the wall time and the CPU time in ms join the name's samples
  local name=$1 start end used TIMEFORMAT='%3U %3S'
  shift
  start=$(now)
  { time "$@" >/dev/null 2>"$out/$name.err"; } 2>"$out/$name.time" ||
    { cat "$out/$name.err" >&2; say "$name failed"; exit 1; }
  end=$(now)
  used=$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$out/$name.time")
  times[$name]="${times[$name]:-} $(( (end - start) / 1000000 ))"
  cpu[$name]="${cpu[$name]:-} $used"
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The window the packer picks for each application, for zstd's --long.
"$new_command" -q "$corpus" main.exe "$out/corpus-new.exe"
"$new_command" -q "$ffmpeg" ffmpeg.exe "$out/ffmpeg-new.exe"
window_log() { "$new_command" list "$1" | sed -n 's/^window *2^\([0-9]*\).*/\1/p'; }
corpus_window=$(window_log "$out/corpus-new.exe") ffmpeg_window=$(window_log "$out/ffmpeg-new.exe")

zstd_variants() { # zstd_variants <app> <window log>: zstd's command on the app's tar, with and without jobs
  measure "$1.zstd-jobs" zstd -q -f -19 -T0 --long="$2" -B"$job_size" "$work/$1.tar" -o "$out/$1.jobs.tar.zst"
  measure "$1.zstd-same" zstd -q -f -19 -T0 --long="$2" -B"$job_size" --zstd=ovlog="$overlap_log" \
    "$work/$1.tar" -o "$out/$1.same.tar.zst"
  measure "$1.zstd" zstd -q -f -19 -T0 "$work/$1.tar" -o "$out/$1.tar.zst"
}
for ((round = 1; round <= rounds; round++)); do
  say "round $round of $rounds"
  for app in example corpus; do
    if [ "$app" = example ]; then dir=$example main=hello.exe; else dir=$corpus main=main.exe; fi
    measure "$app.old" "$old_command" -q "$dir" "$main" "$out/$app-old.exe"
    measure "$app.new" "$new_command" -q "$dir" "$main" "$out/$app-new.exe"
    measure "$app.pack" "$new_command" pack -q "$dir" "$main" "$out/$app.container"
    measure "$app.complete" "$new_command" -q --container "$out/$app.container" "$out/from-container/$app-new.exe"
  done
  zstd_variants corpus "$corpus_window"
  measure ffmpeg.new "$new_command" -q "$ffmpeg" ffmpeg.exe "$out/ffmpeg-new.exe"
  measure ffmpeg.new1 "$new_command" -q --threads 1 "$ffmpeg" ffmpeg.exe "$out/one-thread/ffmpeg-new.exe"
  zstd_variants ffmpeg "$ffmpeg_window"
done
cmp -s "$out/ffmpeg-new.exe" "$out/one-thread/ffmpeg-new.exe" || say "warning: one thread gives another ffmpeg launcher"

# The old way's launchers have no settings area, which `list` reads now, so only the new ways are
# compared: --container with pack's container gives the same launcher.
for app in example corpus; do
  cmp -s "$out/$app-new.exe" "$out/from-container/$app-new.exe" || say "warning: --container gives another $app launcher"
done

files() { find "$1" -type f | wc -l; }
mib() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }'; }
echo "Run of $(date -u +%Y-%m-%d), $rounds rounds, medians in ms (wall time); old way: $old_commit"
echo "on $(nproc) cores; example: $(files "$example") files, $(mib "$example") MiB; corpus: $(files "$corpus") files, $(mib "$corpus") MiB; level 19."
echo
echo "| application | old way: CMake build | tarvos-onefile | old / new | pack alone | completion alone | new minus pack |"
echo "|---|---|---|---|---|---|---|"
for app in example corpus; do
  o=$(median "${times[$app.old]}") n=$(median "${times[$app.new]}")
  p=$(median "${times[$app.pack]}") c=$(median "${times[$app.complete]}")
  ratio=$(awk -v o="$o" -v n="$n" 'BEGIN { printf "%.1f", o / n }')
  echo "| $app | $o | $n | $ratio | $p | $c | $(( n - p )) |"
done
echo
echo
echo "Compression against zstd's command on a tar of the same files (jobs of $job_size bytes, overlap log"
echo "$overlap_log; wall time, CPU time and the cores that makes, medians in ms; sizes in bytes):"
echo
echo "| application | variant | wall | CPU | cores | tarvos-onefile / variant (wall) | size | container / variant (size) |"
echo "|---|---|---|---|---|---|---|---|"
file_size() { stat -c %s "$1"; }
for app in corpus ffmpeg; do
  window=$corpus_window
  [ "$app" = ffmpeg ] && window=$ffmpeg_window
  w=$(median "${times[$app.new]}") container=$("$new_command" list "$out/$app-new.exe" | sed -n 's/.*; container \([0-9]*\) bytes.*/\1/p')
  variants="new zstd-jobs zstd-same zstd"
  [ "$app" = ffmpeg ] && variants="new new1 zstd-jobs zstd-same zstd"
  for v in $variants; do
    vw=$(median "${times[$app.$v]}") vc=$(median "${cpu[$app.$v]}")
    case $v in
      new) label="tarvos-onefile" bytes=$container ;;
      new1) label="tarvos-onefile --threads 1" bytes=$container ;;
      zstd-jobs) label="zstd -19 -T0 --long=$window -B$job_size" bytes=$(file_size "$out/$app.jobs.tar.zst") ;;
      zstd-same) label="the same, --zstd=ovlog=$overlap_log" bytes=$(file_size "$out/$app.same.tar.zst") ;;
      zstd) label="zstd -19 -T0" bytes=$(file_size "$out/$app.tar.zst") ;;
    esac
    echo "| $app | $label | $vw | $vc | $(ratio "$vc" "$vw") | $(ratio "$w" "$vw") | $bytes | $(ratio "$container" "$bytes") |"
  done
done
echo
for app in example corpus; do
  echo "samples $app: old${times[$app.old]}; new${times[$app.new]}; pack${times[$app.pack]}; complete${times[$app.complete]}"
done
for app in corpus ffmpeg; do
  line="samples $app compression:"
  for v in new new1 zstd-jobs zstd-same zstd; do
    [ -n "${times[$app.$v]:-}" ] && line="$line $v${times[$app.$v]} (CPU${cpu[$app.$v]});"
  done
  echo "$line"
done
