# shellcheck shell=bash
# The links and headings of Markdown texts, as GitHub's renderer reads them: sourced by the tests that
# check where the project's documents link to (tests/release/links_test.sh in the packages,
# tests/layout/check-links.sh in the tree).
# (mawk, Debian's awk, has no intervals such as {1,6} in its expressions.)

# markdown_links < TEXT: the link targets, one per line: inline links and images, and reference
# definitions; fenced and indented code and code spans left out.
markdown_links() {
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

# markdown_anchors < TEXT: the names GitHub gives the headings: lower case, punctuation but - and _
# left out, spaces as -, a repeated name followed by -1, -2 and so on.
markdown_anchors() {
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

# markdown_text FILE: the text of a document as its reader gets it (FILE.gz uncompressed).
markdown_text() { if [[ $1 == *.gz ]]; then zcat -- "$1"; else cat -- "$1"; fi; }

# markdown_check WHERE ROOT FILE: every link of ROOT/FILE leads to a file or directory that is there,
# and one to a heading (#name, or file.md#name) to a heading of that name; URLs are not followed.
# Prints "FAIL: WHERE: ..." for each link that doesn't, else the number of links; fails when one
# doesn't.
markdown_check() {
  local where=$1 root=$2 file=$3 dir text target path anchor count=0 bad=0
  dir=$(dirname "$root/$file")
  text=$(markdown_text "$root/$file") || { echo "FAIL: $where: cannot read $file"; return 1; }
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    count=$((count + 1))
    [[ $target =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue # a URL
    path=${target%%#*} anchor=
    [[ $target != *"#"* ]] || anchor=${target#*#}
    if [ -z "$path" ]; then
      printf '%s\n' "$text" | markdown_anchors | grep -qxF -- "$anchor" ||
        { echo "FAIL: $where: $file links to #$anchor, which no heading of it is"; bad=1; }
    elif [ ! -e "$dir/$path" ]; then
      echo "FAIL: $where: $file links to $path, which $where doesn't hold"
      bad=1
    elif [ -n "$anchor" ] && [[ $path == *.md || $path == *.md.gz ]] &&
      ! markdown_text "$dir/$path" | markdown_anchors | grep -qxF -- "$anchor"; then
      echo "FAIL: $where: $file links to $path#$anchor, which no heading of $path is"
      bad=1
    fi
  done < <(printf '%s\n' "$text" | markdown_links)
  [ "$bad" -eq 0 ] || return 1
  echo "$where: $file: $count links"
}
