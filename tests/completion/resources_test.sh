#!/usr/bin/env bash
# The resources the command writes, compared with what windres compiles from the launcher's resource
# script for the same inputs: the same list of resources (type, name, language) and the same bytes
# for each, read back with wrestool from both programs. A table of settings and icons.
#   resources_test.sh HOST_BIN IMAGE RC_TEMPLATE MANIFEST DEFAULT_ICON
set -uo pipefail
host_bin=$1 image=$2 rc_template=$3 manifest=$4 default_icon=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work
command=$host_bin/tarvos-onefile

mkdir "$work/app"
"$host_bin/tarvos-fixture" program "$work/app/main.exe" "any program"
"$command" pack -q "$work/app" main.exe "$work/any.container" || { echo "cannot pack"; exit 1; }
"$host_bin/tarvos-fixture" icon "$work/two-bitmaps.ico"
# Icons as users bring them: a 256-pixel PNG whose directory entry leaves planes and bit count 0, and
# a 16-colour bitmap with zero planes and bits and a non-zero reserved byte.
perl -e '
  my $png = "\x89PNG\r\n\x1a\n" . ("p" x 300);
  print pack("vvv", 0, 1, 1), pack("CCCCvvVV", 0, 0, 0, 0, 0, 0, length $png, 22), $png;' > "$work/png-zero-fields.ico"
perl -e '
  my $bmp = pack("V", 40) . ("b" x 200);
  print pack("vvv", 0, 1, 2),
        pack("CCCCvvVV", 16, 16, 16, 255, 0, 0, length $bmp, 38),
        pack("CCCCvvVV", 32, 32, 0, 0, 1, 8, length $bmp, 38 + length $bmp), $bmp, $bmp;' > "$work/sixteen-colours.ico"
cat > "$work/main.c" <<'C'
int main(void) { return 0; }
C
long_text=$(printf 'L%.0s' $(seq 1 1023))é

# The resource script's string literal: backslashes doubled, quotes doubled.
rc_literal() { local text=${1//\\/\\\\}; printf '"%s"' "${text//\"/\"\"}"; }

# check NAME COMPANY PRODUCT VERSION ICON
check() {
  local name=$1 company=$2 product=$3 version=$4 icon=$5 dir="$work/$1"
  mkdir -p "$dir"
  local icon_args=()
  [ "$icon" = "$default_icon" ] || icon_args=(--icon "$icon")
  # A template that names neither text: they go into the resources alone, whatever they hold.
  "$command" -q --image "$image" --template '{CACHE_DIR}\Resources\{VERSION}' --company "$company" \
    --product "$product" --app-version "$version" \
    "${icon_args[@]}" --container "$work/any.container" "$dir/made.exe" || { fail "$name: the command failed"; return; }
  RC_ICON=$icon RC_MANIFEST=$manifest RC_NUMBERS=${version//./,} RC_COMPANY=$(rc_literal "$company") \
    RC_PRODUCT=$(rc_literal "$product") RC_VERSION=$(rc_literal "$version") perl -pe '
      s/\@TARVOS_RC_ICON\@/$ENV{RC_ICON}/g; s/\@TARVOS_RC_MANIFEST\@/$ENV{RC_MANIFEST}/g;
      s/\@TARVOS_RC_VERSION_NUMBERS\@/$ENV{RC_NUMBERS}/g; s/\@TARVOS_RC_COMPANY\@/$ENV{RC_COMPANY}/g;
      s/\@TARVOS_RC_PRODUCT\@/$ENV{RC_PRODUCT}/g; s/\@TARVOS_RC_VERSION\@/$ENV{RC_VERSION}/g;' \
      "$rc_template" > "$dir/launcher.rc"
  { x86_64-w64-mingw32-windres "$dir/launcher.rc" -o "$dir/launcher.o" &&
    x86_64-w64-mingw32-gcc-posix -s "$work/main.c" "$dir/launcher.o" -o "$dir/compiled.exe"; } ||
    { fail "$name: windres or the link failed"; return; }
  wrestool -l "$dir/made.exe" | sed 's/offset=0x[0-9a-f]* *//' > "$dir/made.list"
  wrestool -l "$dir/compiled.exe" | sed 's/offset=0x[0-9a-f]* *//' > "$dir/compiled.list"
  cmp -s "$dir/made.list" "$dir/compiled.list" ||
    { fail "$name: the resources differ: $(diff "$dir/compiled.list" "$dir/made.list" | tr '\n' ' ')"; return; }
  [ "$(wc -l < "$dir/made.list")" -ge 4 ] || fail "$name: too few resources"
  local type res lang
  while read -r type res lang _; do
    wrestool -x --raw "$type" "$res" "$lang" "$dir/made.exe" > "$dir/made.bin"
    wrestool -x --raw "$type" "$res" "$lang" "$dir/compiled.exe" > "$dir/compiled.bin"
    [ -s "$dir/made.bin" ] || fail "$name: $type $res is empty"
    cmp -s "$dir/made.bin" "$dir/compiled.bin" || fail "$name: the data of $type $res $lang differs"
  done < "$dir/made.list"
}

check defaults 'Veltrane, LLC' 'Corvanta Halden' 4.6.0.0 "$default_icon"
check non-ascii 'Société 日本 😀' 'Ünïcödé ☃' 7.8.9.10 "$work/two-bitmaps.ico"
check empty-texts '' '' 0.0.0.0 "$default_icon"
# shellcheck disable=SC1003 # the backslashes are the text under test
check quotes-and-backslashes 'Say "hi" \ C:\dir\\' '""' 65535.65535.65535.65535 "$default_icon"
check longest-texts "$long_text" "$long_text" 10.200.3000.40000 "$default_icon"
check odd-lengths 'A' 'AB' 1.22.333.4444 "$work/png-zero-fields.ico"
check sixteen-colours 'Veltrane, LLC' 'Corvanta Halden' 4.6.0.0 "$work/sixteen-colours.ico"

finish "resources match the resource compiler's"
