#!/usr/bin/env bash
# Where the launcher's bytes go: the launcher image of a Windows build tree (the launcher without its
# container and resources, as tarvos-onefile completes it), its sections, what the example launcher adds
# for its resources, then a linker map of the same link broken down by library and by object file.
# Cheap: one extra link, no build.
#   bench/image-size.sh [WINDOWS_BUILD_DIR]     default build/windows (scripts/build.sh makes it)
# Needs a Ninja tree: the link command is taken from it, without -s and with a map.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=$(cd "${1:-$root/build/windows}" && pwd)
image=tarvos-launcher-image.exe
example=examples/hello-onefile.exe
objdump=x86_64-w64-mingw32-objdump
cd "$tree"
[ -f "$image" ] || { echo "image-size: no $image in $tree: build it first" >&2; exit 1; }

section_size() { "$objdump" -h "$1" | awk -v s="$2" '$2 == s { print "0x" $3 }'; }
image_bytes=$(stat -c %s "$image")
echo "launcher image $image: $image_bytes bytes  (limit 262144)"
if [ -f "$example" ]; then
  rsrc=$(($(section_size "$example" .rsrc)))
  echo "resources of $example (.rsrc, as stored): $(((rsrc + 511) / 512 * 512))"
fi
echo
echo "sections (bytes):"
"$objdump" -h "$image" | while read -r index name size _; do
  if [[ $index =~ ^[0-9]+$ ]]; then printf '  %-8s %8d\n' "$name" $((0x$size)); fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
link=$(ninja -t commands "$image" | tail -1)
link=${link#': && '}
link=${link%' && :'}
link=${link/ -s / }
link=${link/"-o $image"/"-o $work/launcher.exe -Wl,-Map,$work/launcher.map"}
eval "$link"

# Sums the input sections of the map per origin: a library's basename (objects of our own libraries
# by member) or an object file's basename. The container and the resources are left out.
breakdown() { # breakdown lib|member
  awk -v by="$1" '
    /^Linker script and memory map/ { started = 1; next }
    !started { next }
    /^\.[^ ]+/ { out = $1; next }
    /^ [^ ]/ {
      if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) add($3, $4)
      else if (NF == 1) pending = 1
      else pending = 0
      next
    }
    /^ +0x/ && pending && NF >= 3 && $2 ~ /^0x/ { add($2, $3); pending = 0; next }
    # mawk has no strtonum
    function hex(text,    i, n) {
      n = 0
      for (i = 3; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
      return n
    }
    function add(size, origin,    n, lib, member, key) {
      n = hex(size)
      if (n == 0 || out !~ /^\.(text|rdata|data|pdata|xdata)$/) return
      lib = origin; member = ""
      if (match(origin, /\(.*\)$/)) { member = substr(origin, RSTART + 1, RLENGTH - 2); lib = substr(origin, 1, RSTART - 1) }
      sub(/.*\//, "", lib)
      if (lib ~ /payload\.S\.obj$|\.res$/) return
      key = lib
      if (by == "member" && member != "") key = lib "(" member ")"
      size_of[key, out] += n; total[key] += n; all += n
    }
    END {
      printf "| %-52s | %7s | %7s | %7s | %6s | %6s | %6s |\n", "origin", "total", ".text", ".rdata", ".data", ".pdata", ".xdata"
      printf "|%s|%s|%s|%s|%s|%s|%s|\n", "---", "--:", "--:", "--:", "--:", "--:", "--:"
      n = 0
      for (k in total) keys[++n] = k
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (total[keys[j]] > total[keys[i]]) { t = keys[i]; keys[i] = keys[j]; keys[j] = t }
      for (i = 1; i <= n; i++) {
        k = keys[i]
        if (total[k] < 512 && by == "member") continue
        printf "| %-52s | %7d | %7d | %7d | %6d | %6d | %6d |\n", k, total[k], size_of[k, ".text"], size_of[k, ".rdata"],
          size_of[k, ".data"], size_of[k, ".pdata"], size_of[k, ".xdata"]
      }
      printf "| %-52s | %7d | | | | | |\n", "all of the above", all
    }' "$work/launcher.map"
}
echo
echo "by library (bytes of input sections, container and resources left out):"
breakdown lib
echo
echo "by object file (at least 512 bytes):"
breakdown member
