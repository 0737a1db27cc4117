#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES to standard output, derived from the linker maps of the shipped programs.
# Every input that put bytes into a program is traced to where it came from: our own build, zstd's
# source tree, or the Debian package that holds the library (dpkg -S). Where that origin's copyright
# file is in Debian's machine-readable format, each input is traced further, through the source file
# named in its debug information, to the license of that file. An input of another origin, or a license
# this script has no rule for, makes it fail: a new library needs a human look before it ships.
#   scripts/third-party-notices.sh HOST_BUILD WINDOWS_BUILD
# The build trees are release builds (TARVOS_RELEASE=ON, as scripts/release.sh makes them), which
# write the maps. scripts/release.sh compares the output with the committed file and refuses to
# release when they differ.
set -euo pipefail
export LC_ALL=C
[ $# -eq 2 ] || { echo "usage: third-party-notices.sh HOST_BUILD WINDOWS_BUILD" >&2; exit 2; }
host=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
zstd=$(sed -n 's/^ZSTD_SOURCE_DIR:PATH=//p' "$windows/CMakeCache.txt")
zstd=$(cd "$zstd" && pwd -P)
fail() {
  echo "third-party-notices: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each shipped program: its place in the packages, the tree that linked it, its map.
programs=(
  "share/tarvos-onefile/tarvos-launcher-image.exe|$windows|$windows/maps/tarvos-launcher-image.exe.map"
  "bin/tarvos-onefile.exe|$windows|$windows/maps/tarvos-onefile.exe.map"
  "bin/tarvos-onefile|$host|$host/maps/tarvos-onefile.map"
)

# The inputs of a map that contributed bytes to the program: input sections of non-zero size in the
# program's output sections (not debug or comment sections, not what the linker discarded), as
# "archive(member)" or "object". Lines the linker script wrote itself (LONG, relocations) have no file.
contributors() {
  awk '
    /^Linker script and memory map/ { started = 1; next }
    !started { next }
    /^[^ ]/ { out = $1; next }
    /^ [^ ]/ {
      if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) add($3, $4)
      else pending = (NF == 1)
      next
    }
    /^ +0x/ && pending && NF >= 3 && $2 ~ /^0x/ { add($2, $3); pending = 0; next }
    function add(size, origin) {
      if (size ~ /^0x0*$/ || out ~ /^\.(debug|zdebug|comment|stab|gnu_debuglink)/ || out == "/DISCARD/") return
      if (origin ~ /\.(o|obj)$/ || origin ~ /\.a\(.*\)$/) print origin
    }' "$1" | sort -u
}

# The source file of every object of an archive (or of an object file), from the compile units of its
# debug information: "member<TAB>path" ("-" for a lone object).
debug_sources() { # debug_sources FILE OBJDUMP
  "$2" --dwarf=info --dwarf-depth=1 "$1" 2>/dev/null | awk -v lone="$1" '
    /file format/ { member = $1; sub(/:$/, "", member); if (member == lone) member = "-"; want = 1; next }
    want && /DW_AT_name/ { path = $NF; sub(/^\.\//, "", path); print member "\t" path; want = 0 }'
}

# Licenses of paths by a machine-readable copyright file: "path<TAB>license<TAB>copyright" for every
# paragraph that matches, where a paragraph for all files ("Files: *") counts only when no other does.
dep5_lookup() { # dep5_lookup COPYRIGHT PATHS_FILE
  awk -F'\t' '
    function glob(p,    r) {
      r = p; gsub(/[.+^${}()|\\]/, "\\\\&", r); gsub(/\[/, "\\[", r); gsub(/\*/, ".*", r); gsub(/\?/, ".", r)
      return "^" r "$"
    }
    function close_paragraph() {
      if (files != "" && license != "") { n++; pat[n] = files; lic[n] = license; cr[n] = copyright }
      files = ""; license = ""; copyright = ""; field = ""
    }
    FNR == NR {
      if ($0 ~ /^[ \t]*$/) { close_paragraph(); next }
      if ($0 ~ /^Files:/) { files = substr($0, 7); field = "files"; next }
      if ($0 ~ /^Copyright:/) { copyright = substr($0, 11); field = "copyright"; next }
      if ($0 ~ /^License:/) { license = substr($0, 9); sub(/^[ \t]+/, "", license); field = "license"; next }
      if ($0 ~ /^[ \t]/) {
        if (field == "files") files = files " " $0
        else if (field == "copyright") copyright = copyright "\n" $0
        next
      }
      field = ""
      next
    }
    FNR == 1 { close_paragraph() }
    {
      path = $1; found = 0; generic = 0
      for (i = 1; i <= n; i++) {
        count = split(pat[i], patterns, /[ \t]+/)
        for (j = 1; j <= count; j++) {
          if (patterns[j] == "") continue
          if (path ~ glob(patterns[j])) {
            if (patterns[j] == "*") generic = i
            else { found = 1; emit(path, i) }
            break
          }
        }
      }
      if (!found && generic) emit(path, generic)
    }
    function emit(path, i,    c) {
      c = cr[i]; gsub(/\n[ \t]+/, "\n", c); sub(/^[ \t]+/, "", c); gsub(/\n/, "; ", c)
      print path "\t" lic[i] "\t" c
    }' "$1" "$2"
}

# The text of a license in a machine-readable copyright file, as plain text.
dep5_text() { # dep5_text COPYRIGHT LICENSE
  awk -v want="$2" '
    /^License:/ {
      if (done) exit
      id = substr($0, 9); sub(/^[ \t]+/, "", id); taking = (id == want); next
    }
    taking && /^[ \t]/ { line = $0; sub(/^[ \t]/, "", line); if (line == ".") line = ""; print line; got = 1; next }
    taking { taking = 0; if (got) done = 1 }' "$1"
}

# The Debian package that holds a file, looked up once per file.
declare -A owner_cache
owner_of() { # owner_of FILE: sets $owner
  local real
  real=$(readlink -m "$1")
  if [ -z "${owner_cache[$real]+x}" ]; then
    owner_cache[$real]=$(dpkg -S "$real" 2>/dev/null | grep -v '^diversion' | head -n 1 | cut -d: -f1) || true
  fi
  owner=${owner_cache[$real]}
}

# The source files of an object in an archive (or of a lone object), from the archive's debug
# information, read once per archive. An archive may hold two objects of one name (libmingwex.a has
# two strtof.o); the map can't tell which was linked, so both count.
declare -A source_cache read_archives
sources_of() { # sources_of ARCHIVE MEMBER OBJDUMP: sets $sources, one per line (empty without debug information)
  local member path
  if [ -z "${read_archives[$1]+x}" ]; then
    read_archives[$1]=1
    while IFS=$'\t' read -r member path; do
      source_cache[$1|$member]+="${source_cache[$1|$member]:+$'\n'}$path"
    done < <(debug_sources "$(readlink -f "$1")" "$3")
  fi
  sources=${source_cache[$1|${2:--}]:-}
}

# Origins: one line per input of each program,
#   program<TAB>component<TAB>license<TAB>source<TAB>copyright<TAB>the copyright file that said so
: >"$work/origins"
for entry in "${programs[@]}"; do
  IFS='|' read -r program tree map <<<"$entry"
  [ -f "$map" ] || fail "no linker map $map (is $tree a release build?)"
  contributors "$map" >"$work/inputs"
  [ -s "$work/inputs" ] || fail "no inputs found in $map"
  # Inputs whose license a machine-readable copyright file decides: "copyright file<TAB>component<TAB>path".
  : >"$work/by-copyright"
  while IFS= read -r input; do
    archive=$input member=
    if [[ $input =~ ^(.*)\((.*)\)$ ]]; then archive=${BASH_REMATCH[1]} member=${BASH_REMATCH[2]}; fi
    base=${archive##*/}
    if [[ $archive != /* ]]; then
      # Our own build: the project's libraries and objects, and zstd's, built from its source tree.
      if [[ -z $member && $archive =~ (^|/)CMakeFiles/[^/]+\.dir/.*\.(o|obj)$ ]] ||
        [[ -n $member && $base == libtarvos_*.a ]]; then
        printf '%s\ttarvos-onefile\tZlib\t%s\t\n' "$program" "$input" >>"$work/origins"
      elif [[ $base == libzstd_full.a || $base == libzstd_decoder.a ]]; then
        name=${member%.o}
        name=${name%.obj}
        source=$(cd "$zstd" && find lib -name "$name" -type f | sort | head -n 1)
        [ -n "$source" ] || fail "$program: no source $name for $input in $zstd/lib"
        printf '%s\tzstd\t%s\n' "$zstd/debian/copyright" "$source" >>"$work/by-copyright"
      else
        fail "$program: an input of unknown origin: $input"
      fi
      continue
    fi
    owner_of "$archive"
    [ -n "$owner" ] || fail "$program: no Debian package holds $archive"
    case "$owner" in
      mingw-w64-x86-64-dev | zlib1g-dev | libz-mingw-w64-dev)
        if [ "$owner" = zlib1g-dev ]; then
          sources_of "$archive" "$member" objdump
        else
          sources_of "$archive" "$member" x86_64-w64-mingw32-objdump
        fi
        # Without debug information (import libraries; Debian's zlib) the object stands for itself.
        [ -n "$sources" ] || sources="$base${member:+($member)}"
        while IFS= read -r source; do
          component=zlib
          if [ "$owner" = mingw-w64-x86-64-dev ]; then
            component="mingw-w64 runtime"
            [[ $source != mingw-w64-libraries/winpthreads/* ]] || component=winpthreads
          fi
          printf '%s\t%s\t%s\n' "/usr/share/doc/$owner/copyright" "$component" "$source" >>"$work/by-copyright"
        done <<<"$sources"
        ;;
      libc6-dev)
        printf '%s\tGNU C Library startup files\tglibc-startup\t%s\t\n' "$program" "$base" >>"$work/origins"
        ;;
      libgcc-*-dev | libstdc++-*-dev | gcc-mingw-w64-x86-64-posix | g++-mingw-w64-x86-64-posix)
        printf '%s\tGCC runtime libraries\tGCC-runtime\t%s\t\n' "$program" "$base" >>"$work/origins"
        ;;
      *) fail "$program: $input comes from the Debian package $owner, which no rule covers" ;;
    esac
  done <"$work/inputs"

  # One look-up per copyright file.
  cut -f1 "$work/by-copyright" | sort -u >"$work/copyright-files"
  while IFS= read -r copyright_file; do
    awk -F'\t' -v f="$copyright_file" '$1 == f { print $3 "\t" $2 }' "$work/by-copyright" | sort -u >"$work/paths"
    dep5_lookup "$copyright_file" "$work/paths" >"$work/licenses"
    cut -f1 "$work/paths" | sort -u >"$work/asked"
    cut -f1 "$work/licenses" | sort -u | comm -23 "$work/asked" - >"$work/unlicensed"
    [ ! -s "$work/unlicensed" ] || fail "$program: $copyright_file names no license for $(head -n 1 "$work/unlicensed")"
    # path -> component, joined with path -> license and copyright.
    awk -F'\t' -v program="$program" -v file="$copyright_file" '
      FNR == NR { component[$1] = $2; next }
      { print program "\t" component[$1] "\t" $2 "\t" $1 "\t" $3 "\t" file }' "$work/paths" "$work/licenses" \
      >>"$work/origins"
  done <"$work/copyright-files"
done
sort -u "$work/origins" -o "$work/origins"

# What each license asks of a binary that contains the code: "notice" when its text must go with the
# program's documentation, "none" when it asks for nothing there. A license missing here stops the
# script.
declare -A asks=(
  ["BSD-3-clause or GPL-2"]=notice # zstd, used under BSD-3-Clause
  [ZPL-2.1]=notice
  [Lucent]=notice
  [David-Gay]=notice
  [expat]=notice
  [BSD-3-clause]=notice
  [BSD-3-clause-Lockless]=notice
  [Permissive-Sun]=notice
  [Zlib]=none
  [public-domain]=none
  [Keith-Marshall]=none
  [GCC-runtime]=none
  [glibc-startup]=none
)

# The entries of the notices: one per half, component, license and copyright file, with the files it
# comes from and the programs that hold them. "In every launcher" has the files of the launcher image;
# "In the commands only" the files the commands hold beyond those. A file is a source file where the
# library's debug information names one, otherwise the library or object file itself (an import library
# such as libkernel32.a is one file however many of its members are linked): the table of what each
# program contains counts the same files. In each half the entries whose license asks for a notice
# come first.
image=${programs[0]%%|*}
us=$'\x1f'
# One line per half, entry and file: half, component, license, copyright file, file, program, copyright.
awk -F'\t' -v image="$image" -v OFS="$us" '
  $2 == "tarvos-onefile" { next }
  { shown = $4; sub(/\(.*\)$/, "", shown); key = $2 OFS $3 OFS $6 }
  FNR == NR { if ($1 == image) inimage[key, shown] = 1; next }
  { print ((key, shown) in inimage ? 1 : 2), key, shown, $1, $5 }' "$work/origins" "$work/origins" |
  sort -t "$us" -u >"$work/files"
# Joined per entry: its copyrights, the programs that hold its files (in name order, as the files are)
# and its files.
awk -F"$us" -v OFS="$us" '
  function add(list, item, sep) { return list (list == "" ? "" : sep) item }
  function flush(    i, j, t, where) {
    if (entry == "") return
    for (i = 2; i <= np; i++) for (j = i; j > 1 && program[j - 1] > program[j]; j--) { t = program[j]; program[j] = program[j - 1]; program[j - 1] = t }
    for (i = 1; i <= np; i++) where = add(where, program[i], ", ")
    print entry, copyrights, where, count, files
  }
  {
    this = $1 OFS $2 OFS $3 OFS $4
    if (this != entry) { flush(); entry = this; copyrights = ""; files = ""; count = np = 0; split("", held) }
    if (!(("file" SUBSEP $5) in held)) { held["file", $5] = 1; files = add(files, $5, " "); count++ }
    if (!(("program" SUBSEP $6) in held)) { held["program", $6] = 1; program[++np] = $6 }
    if ($7 != "" && !(("copyright" SUBSEP $7) in held)) { held["copyright", $7] = 1; copyrights = add(copyrights, $7, "; ") }
  }
  END { flush() }' "$work/files" >"$work/entries.joined"
: >"$work/entries"
while IFS=$us read -r half component license file copyright where count files; do
  [ -n "${asks[$license]+x}" ] || fail "no rule says what the license '$license' ($component) asks for"
  rank=2
  [ "${asks[$license]}" != notice ] || rank=1
  printf '%s\n' "$half$us$rank$us$component$us$license$us$file$us$copyright$us$where$us$count$us$files" >>"$work/entries"
done <"$work/entries.joined"
sort -o "$work/entries" "$work/entries"

wrap() { fold -s -w 100 | sed 's/ *$//'; }
heading() { printf '%s\n%s\n\n' "$1" "$(printf '%s' "$1" | tr -c '\n' "${2:-=}")"; }

license_text() { # license_text COMPONENT LICENSE COPYRIGHT_FILE
  case "$2" in
    "BSD-3-clause or GPL-2")
      echo "zstd is dual-licensed (BSD-3-Clause or GPL-2.0); tarvos-onefile uses it under BSD-3-Clause:"
      echo
      sed 's/[[:space:]]*$//' "$zstd/LICENSE"
      ;;
    GCC-runtime)
      echo "GPL-3.0-or-later with the GCC Runtime Library Exception 3.1, which allows programs compiled by GCC"
      echo "to be distributed under terms of their own choice; it asks for no notice:"
      echo
      # The exception's text, from the compiler's copyright file.
      sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\.$/p' \
        /usr/share/doc/gcc-mingw-w64-base/copyright
      ;;
    glibc-startup)
      # As the headers of the startup files' sources (csu/, sysdeps/x86_64/start.S, crti.S, crtn.S) say.
      cat <<'TEXT'
The GNU C Library's startup files (Scrt1.o, crti.o, crtn.o) are under the GNU Lesser General Public
License 2.1 or later, with this exception:

   In addition to the permissions in the GNU Lesser General Public
   License, the Free Software Foundation gives you unlimited
   permission to link the compiled version of this file with other
   programs, and to distribute those programs without any restriction
   coming from the use of this file. (The GNU Lesser General Public
   License restrictions do apply in other respects; for example, they
   cover modification of the file, and distribution when not linked
   into another program.)
TEXT
      ;;
    *)
      [ -n "$3" ] || fail "no license text for $1 ($2)"
      text=$(dep5_text "$3" "$2")
      [ -n "$text" ] || fail "$3 has no text for the license $2"
      printf '%s\n' "$text"
      ;;
  esac
}

# The two halves, by what they hold.
every_launcher="In every launcher"
commands_only="In the commands only"

entry() { # entry HALF COMPONENT LICENSE COPYRIGHT_FILE COPYRIGHT PROGRAMS COUNT FILES
  heading "$2 ($3)" -
  echo "In: $6" | wrap
  if [ -n "$4" ]; then
    local shown=$4
    # zstd's copyright file by the source package's name, not by where this machine keeps it.
    [[ $shown != "$zstd"/* ]] || shown="$(basename "$zstd")${shown#"$zstd"} (Debian's source package)"
    echo "Files ($7; their licenses as $shown gives them): $8" | wrap
  else
    echo "Files ($7): $8" | wrap
  fi
  [ -z "$5" ] || echo "Copyright: $5" | wrap
  echo
  # A license the first half has already given in full is named, not repeated.
  if [ "$1" = 2 ] && awk -F"$us" -v c="$2" -v l="$3" -v f="$4" '$1 == 1 && $3 == c && $4 == l && $5 == f { found = 1 }
    END { exit !found }' "$work/entries"; then
    echo "The license is the one given for $2 ($3) under \"$every_launcher\" above." | wrap
  else
    license_text "$2" "$3" "$4"
  fi
  echo
}

{
  heading "Third-party notices"
  cat <<'TEXT' | wrap
tarvos-onefile itself is under the zlib license (LICENSE): a launcher made with it carries our code with no notice your product must repeat. Its programs also contain code of others, listed here with the licenses and notices of that code. The list is derived from the linker maps of the shipped programs by scripts/third-party-notices.sh; a release is refused when this file and the maps differ.
TEXT
  echo
  heading "What each program contains"
  cat <<'TEXT' | wrap
For each program, the code of others it contains by component and license. The number counts files: the source files that code was compiled from, where the library's debug information names them, and otherwise the library or object files it was linked from (an import library such as libkernel32.a counts once). The entries below list the same files.
TEXT
  echo
  for entry in "${programs[@]}"; do
    program=${entry%%|*}
    if [ "$program" = "$image" ]; then
      echo "$program, and so every launcher made from it:"
    else
      echo "$program:"
    fi
    printf '    %-28s %-24s %s\n' component license "files"
    # Each file once per program, whichever half lists it.
    awk -F"$us" -v p="$program" '$6 == p && !(($2, $3, $4, $5) in seen) { seen[$2, $3, $4, $5] = 1; n[$2 "\t" $3]++ }
      END { for (k in n) { split(k, f, "\t"); printf "    %-28s %-24s %5d\n", f[1], f[2], n[k] } }' \
      "$work/files" | sort
    echo
  done
  heading "Shipping a launcher"
  notices=$(awk -F"$us" '$1 == 1 && $2 == 1 { print $3 " (" $4 ")" }' "$work/entries" | sort -u |
    paste -sd';' | sed 's/;/; /g')
  cat <<TEXT | wrap
Every launcher contains what "$every_launcher" lists: the files of the launcher image. Of their licenses, these ask for their notice in the documentation of a program that contains the code: $notices. The others ask for nothing. To ship a launcher, put the section "$every_launcher" of this file into your product's documentation (a file beside it, its About box, its manual). "$commands_only" lists what the commands tarvos-onefile and tarvos-onefile.exe contain beyond that; it matters only to whoever passes the commands themselves on, with this whole file.
TEXT
  echo
  half=0
  while IFS=$us read -r in_half _ component license file copyright where count files; do
    if [ "$in_half" != "$half" ]; then
      half=$in_half
      if [ "$half" = 1 ]; then
        heading "$every_launcher"
        echo "What the launcher image contains, and so every launcher made from it." | wrap
      else
        heading "$commands_only"
        echo "What the tarvos-onefile commands contain beyond what \"$every_launcher\" lists." | wrap
      fi
      echo
    fi
    entry "$half" "$component" "$license" "$file" "$copyright" "$where" "$count" "$files"
  done <"$work/entries"
} | sed 's/[[:space:]]*$//'
