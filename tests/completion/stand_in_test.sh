#!/usr/bin/env bash
# A launcher completed from the stand-in image: run under Wine, it reads back the settings and the
# whole container where the launcher reads them; its bytes are the image's apart from what
# completing changes; --console gives the console subsystem, the default the GUI one.
#   stand_in_test.sh HOST_BIN IMAGE WINE_PREFIX
set -uo pipefail
host_bin=$1 image=$2 prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/program-image.sh"
. "$here/../common/test-helpers.sh"
make_work
command=$host_bin/tarvos-onefile

mkdir -p "$work/app/data"
write_program_image "$work/app/main.exe" 'main program'
head -c 300000 /dev/zero | tr '\0' 'x' > "$work/app/data/big.txt"
printf 'small\n' > "$work/app/data/small.txt"
"$command" pack -q "$work/app" main.exe "$work/app.container" || fail "pack"

template='{TEMP}\Société\日本\😀-{PID}'
company='Çompany "quoted" \ back'
product='Prödüct ☃'
"$command" -q --image "$image" --template "$template" --company "$company" --product "$product" \
  --app-version 65535.0.7.10 "$work/app" main.exe "$work/made.exe" || fail "make"
(cd "$work" && wine_run made.exe seen.container) | tr -d '\r' > "$work/seen.txt" || fail "the made launcher does not run"
expected=$(printf '%s\n' "$template" "$company" "$product" 65535.0.7.10 "1 $(stat -c %s "$work/app.container")")
[ "$(cat "$work/seen.txt")" = "$expected" ] || fail "settings read back: '$(cat "$work/seen.txt")', wanted '$expected'"
cmp -s "$work/seen.container" "$work/app.container" || fail "the container read back differs from the packed one"
"$host_bin/tarvos-check-completion" "$image" "$work/made.exe" || fail "image bytes and headers"
"$command" list "$work/made.exe" > "$work/list.txt" || fail "list of the made launcher"
grep -q 'data/big.txt' "$work/list.txt" || fail "list lacks an entry"

# The same container given as a file makes the same launcher.
"$command" -q --image "$image" --template "$template" --company "$company" --product "$product" \
  --app-version 65535.0.7.10 --container "$work/app.container" "$work/from-container.exe" || fail "--container"
cmp -s "$work/made.exe" "$work/from-container.exe" || fail "--container gives another launcher than packing"

subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "Subsystem" { print $2 }'; }
"$command" -q --image "$image" --console --container "$work/app.container" "$work/console.exe" || fail "--console"
[ "$(subsystem "$work/console.exe")" = 00000003 ] || fail "--console: subsystem $(subsystem "$work/console.exe")"
[ "$(subsystem "$work/from-container.exe")" = 00000002 ] || fail "default: subsystem $(subsystem "$work/from-container.exe")"
"$host_bin/tarvos-check-completion" "$image" "$work/console.exe" >/dev/null || fail "image bytes of the console launcher"

finish "stand-in checks passed"
