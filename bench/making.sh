#!/usr/bin/env bash
# Making a launcher: the tarvos-onefile command, which completes the prebuilt launcher image, against
# the old way, which compiled and linked every launcher in a CMake build of its own; for the example
# application and for the benchmark corpus, in one run, the variants taking turns in every round. It
# also measures the command's own share beyond compression: `pack` alone (the same container, no
# launcher) and the completion alone (--container with that container).
#   bench/making.sh [OLD_COMMIT]    default: the last commit that still compiled every launcher
# Settings: TARVOS_MAKING_ROUNDS (default 3), TARVOS_MAKING_DIR (default build/making; the old
# commit's worktree, the corpus and the outputs go there), TARVOS_MAKING_OLD_TREE (a checkout of the
# old commit to use instead of a worktree of its own), TARVOS_MAKING_SKIP_BUILD=1 (both trees are
# built already). Prints a table in Markdown; bench/MAKING.md holds the last run's.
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

# The inputs: the example application as its build stages it, and the corpus with the example's
# program as its main program.
example=$root/build/windows/examples/hello-app
corpus=$work/corpus
if [ ! -f "$corpus/main.exe" ]; then
  say "building the corpus"
  "$root/bench/build-corpus.sh" "$corpus" >&2
  cp "$example/hello.exe" "$corpus/main.exe"
fi

out=$work/out
rm -rf "$out" && mkdir -p "$out"
declare -A times
now() { date +%s%N; }
measure() { # measure <name> <command...>: the wall time in ms joins the name's samples
  local name=$1 start end
  shift
  start=$(now)
  "$@" >/dev/null 2>"$out/$name.err" || { cat "$out/$name.err" >&2; say "$name failed"; exit 1; }
  end=$(now)
  times[$name]="${times[$name]:-} $(( (end - start) / 1000000 ))"
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((round = 1; round <= rounds; round++)); do
  say "round $round of $rounds"
  for app in example corpus; do
    if [ "$app" = example ]; then dir=$example main=hello.exe; else dir=$corpus main=main.exe; fi
    measure "$app.old" "$old_command" -q "$dir" "$main" "$out/$app-old.exe"
    measure "$app.new" "$new_command" -q "$dir" "$main" "$out/$app-new.exe"
    measure "$app.pack" "$new_command" pack -q "$dir" "$main" "$out/$app.container"
    measure "$app.complete" "$new_command" -q --container "$out/$app.container" "$out/$app-from-container.exe"
  done
done

# Both ways carry the same container (at another offset).
for app in example corpus; do
  "$new_command" list "$out/$app-old.exe" | sed 's/ at offset [0-9]*//' > "$out/$app-old.list"
  "$new_command" list "$out/$app-new.exe" | sed 's/ at offset [0-9]*//' > "$out/$app-new.list"
  cmp -s "$out/$app-old.list" "$out/$app-new.list" || say "warning: the two ways' containers differ for $app"
  cmp -s "$out/$app-new.exe" "$out/$app-from-container.exe" || say "warning: --container gives another $app launcher"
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
for app in example corpus; do
  echo "samples $app: old${times[$app.old]}; new${times[$app.new]}; pack${times[$app.pack]}; complete${times[$app.complete]}"
done
