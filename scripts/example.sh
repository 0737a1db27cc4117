#!/usr/bin/env bash
# The main job: builds the example application (examples/hello: a console program, its DLL and a data
# file) into a onefile launcher and runs it twice under Wine, showing what each run did.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
log=$root/build/example-build.log
mkdir -p "$root/build"
echo "Building (set-up, host tools, Windows launcher core, example); log in $log"
if ! "$root/scripts/build.sh" >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "example: the build failed; see $log" >&2
  exit 1
fi
. "$root/scripts/wine-env.sh"
prefix=$root/build/windows/wine-prefix
tarvos_wine_ready "$prefix"
trap 'tarvos_wine_stop "$prefix"' EXIT

launcher=$root/build/windows/examples/hello-onefile.exe
user=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
# The example's template is "{CACHE_DIR}\Corvanta\Runtime\Halden\4.6.0": the user's local application
# data, which Wine keeps inside the prefix.
cache="$prefix/drive_c/users/$user/AppData/Local/Corvanta/Runtime/Halden/4.6.0"
rm -rf "$cache"

echo
echo "Launcher: $launcher ($(stat -c %s "$launcher") bytes)"
"$root/build/host/bin/tarvos-onefile" list "$launcher" | sed 's/^/  /'

run() {
  local marker status=0
  marker=$(mktemp)
  sleep 0.01
  "$TARVOS_WINE" "$launcher" "$@" || status=$?
  local total written
  total=$(find "$cache" -type f | wc -l)
  written=$(find "$cache" -type f -newer "$marker" | wc -l)
  rm -f "$marker"
  echo "-> exit status $status; the launcher wrote $written of the $total files in its cache"
}

echo
printf '%s\n' "== First run, empty cache: C:\\users\\$user\\AppData\\Local\\Corvanta\\Runtime\\Halden\\4.6.0"
run Tarvos
echo
echo "== Second run: every file is in place, nothing is written"
run Tarvos again
echo
echo "(The example exits with the number of arguments it was given.)"
