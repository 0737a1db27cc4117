#!/usr/bin/env bash
# Every link of every Markdown document a package ships leads to something in that package: in the
# tar.gz and the zip the documents sit at the top of the folder, in the Debian package below
# /usr/share/doc/tarvos-onefile, compressed (its copy of a document links to the files by the names
# they have there). A link to a file needs the file; one to a heading (#name, or file.md#name) needs a
# heading that GitHub's renderer would give that name. Links inside code are text, not links.
#   links_test.sh RELEASE_DIR VERSION DOCUMENT...    (the shipped documents, as cmake/Release.cmake names them)
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: links_test.sh RELEASE_DIR VERSION DOCUMENT..." >&2; exit 2; }
release=$(cd "$1" && pwd)
version=$2
shift 2
export LC_ALL=C
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
linux=tarvos-onefile-$version-linux-x86_64
windows=tarvos-onefile-$version-windows-x64
deb=tarvos-onefile_${version}_amd64.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tgz" "$work/zip" "$work/deb"
tar xzf "$release/$linux.tar.gz" -C "$work/tgz" && unzip -q "$release/$windows.zip" -d "$work/zip" &&
  dpkg-deb -x "$release/$deb" "$work/deb" || { echo "FAIL: cannot unpack the release in $release"; exit 1; }

# The text of a document as its reader gets it (the Debian package's compressed).
text_of() { if [[ $1 == *.gz ]]; then zcat -- "$1"; else cat -- "$1"; fi; }

# (mawk, Debian's awk, has no intervals such as {1,6} in its expressions.)
# The link targets of a Markdown text, one per line: inline links and images, and reference
# definitions; fenced and indented code and code spans left out.
links() {
  awk '
    /^ ? ? ?(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    /^    / && (blank || code) { code = 1; next }
    { code = 0; blank = ($0 ~ /^[ \t]*$/) }
    /^ ? ? ?\[[^]]+\]:[ \t]/ { target = $0; sub(/^ ? ? ?\[[^]]+\]:[ \t]+/, "", target); sub(/[ \t].*/, "", target); print target; next }
    {
      line = $0
      gsub(/``[^`]*(`[^`]+)*``/, "", line)
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        sub(/^[ \t]+/, "", target); sub(/[ \t].*/, "", target); sub(/^</, "", target); sub(/>$/, "", target)
        print target
        line = substr(line, RSTART + RLENGTH)
      }
    }'
}

# The names GitHub gives the headings of a Markdown text: lower case, punctuation but - and _ left
# out, spaces as -, a repeated name followed by -1, -2 and so on.
anchors() {
  awk -v punctuation='!"#$%&'"'"'()*+,./:;<=>?@[\\]^`{|}~' '
    /^ ? ? ?(```|~~~)/ { fenced = !fenced; next }
    fenced || !/^#+ / { next }
    {
      heading = $0; sub(/^#+ +/, "", heading); sub(/ +#* *$/, "", heading)
      heading = tolower(heading); name = ""
      for (i = 1; i <= length(heading); i++) {
        c = substr(heading, i, 1)
        if (c == " ") name = name "-"
        else if (index(punctuation, c) == 0) name = name c
      }
      if (name in seen) { seen[name]++; name = name "-" seen[name] } else seen[name] = 0
      print name
    }'
}

# check_document PACKAGE ROOT FILE: every link of ROOT/FILE leads into ROOT.
check_document() {
  local package=$1 root=$2 file=$3 dir target path anchor
  dir=$(dirname "$root/$file")
  text_of "$root/$file" >"$work/text" || { fail "$package: cannot read $file"; return; }
  links <"$work/text" >"$work/links"
  anchors <"$work/text" >"$work/anchors"
  while IFS= read -r target; do
    [[ $target =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue # a URL
    path=${target%%#*} anchor=
    [[ $target != *"#"* ]] || anchor=${target#*#}
    if [ -z "$path" ]; then
      grep -qxF -- "$anchor" "$work/anchors" || fail "$package: $file links to #$anchor, which no heading of it is"
      continue
    fi
    if [ ! -e "$dir/$path" ]; then
      fail "$package: $file links to $path, which the package doesn't hold"
    elif [ -n "$anchor" ] && [[ $path == *.md || $path == *.md.gz ]] &&
      ! text_of "$dir/$path" | anchors | grep -qxF -- "$anchor"; then
      fail "$package: $file links to $path#$anchor, which no heading of $path is"
    fi
  done <"$work/links"
  echo "$package: $file: $(wc -l <"$work/links") links"
}

checked=0
for document in "$@"; do
  [[ $document == *.md ]] || continue
  check_document tar.gz "$work/tgz/$linux" "$document"
  check_document zip "$work/zip/$windows" "$document"
  check_document deb "$work/deb/usr/share/doc/tarvos-onefile" "$document.gz"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no Markdown document among $*"

[ "$failures" -eq 0 ] || exit 1
echo "links: every link of the shipped documents leads into its package"
