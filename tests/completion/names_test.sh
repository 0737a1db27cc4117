#!/usr/bin/env bash
# Every input judged as Windows will judge it, one table for both commands: for each row the Linux
# command and tarvos-onefile.exe under Wine end with the row's status and say the row's lines (paths as
# each host writes them), and launchers both make are byte for byte the same. The rows: the texts the
# template makes directory names of, device names, letter case beyond ASCII, the marker's name, long
# paths, the main program, numbers and "--name=value", a given container's names and the check of a
# launcher that holds them. Then real launchers under Wine: long paths and names close in letter case
# are unpacked with nothing lost, the case pair the command refuses shows what a launcher would lose,
# and a running launcher as OUTPUT is reported in use and kept.
#   names_test.sh HOST_BIN WINDOWS_COMMAND IMAGE WINE_PREFIX TEST_CHILD
set -uo pipefail
host_bin=$1 windows_command=$2 image=$3 prefix=$4 test_child=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/program-image.sh"
. "$here/../common/test-helpers.sh"
make_work
command=$host_bin/tarvos-onefile
fixture=$host_bin/tarvos-fixture
cd "$work" || exit 1

# app [FILE...]: a fresh application directory with a main program, main.exe, and these files
# (directories made on the way; a FILE ending in "/" is a directory).
app() {
  rm -rf app
  mkdir app
  write_program_image app/main.exe main
  local file
  for file in "$@"; do
    mkdir -p "app/$(dirname "$file")"
    case $file in
      */) mkdir -p "app/$file" ;;
      *) printf '%s\n' "$file" > "app/$file" ;;
    esac
  done
}

# Windows' lines as Linux writes them: "app\x" is "app/x"; a "\" of a message's own text too, so the
# expected lines are compared the same way.
slashes() { tr -d '\r' | sed 's|\\|/|g'; }

# expect NAME STATUS LINES [HOSTS] -- ARGUMENTS...
#   Runs the commands of HOSTS (default "linux windows") with ARGUMENTS in the work directory and
#   compares each one's exit status with STATUS and its standard error with LINES ("|" between lines,
#   without the "tarvos-onefile: " each begins with; status 2 adds the pointer to --help). An out.exe
#   that both make must be the same.
expect() {
  local name=$1 status=$2 lines=$3
  shift 3
  local hosts="linux windows"
  if [ "$1" != -- ]; then
    hosts=$1
    shift
  fi
  shift
  : > expected.txt
  if [ -n "$lines" ]; then printf 'tarvos-onefile: %s\n' "${lines//|/$'\n'tarvos-onefile: }" > expected.txt; fi
  [ "$status" -eq 2 ] && echo "(see tarvos-onefile --help)" >> expected.txt
  local host got
  rm -f out-linux.exe out-windows.exe
  for host in $hosts; do
    rm -f out.exe ./*.partial
    if [ "$host" = linux ]; then
      "$command" "$@" > /dev/null 2> err.txt
      got=$?
      cp expected.txt wanted.txt
    else
      wine_run "$windows_command" "$@" > /dev/null 2> raw.txt
      got=$?
      slashes < raw.txt > err.txt
      slashes < expected.txt > wanted.txt
    fi
    [ "$got" -eq "$status" ] || fail "$name: the $host command: exit $got, wanted $status: $(cat err.txt)"
    cmp -s wanted.txt err.txt || fail "$name: the $host command said:
$(cat err.txt)
instead of:
$(cat wanted.txt)"
    ls ./*.partial > /dev/null 2>&1 && fail "$name: the $host command left a temporary file"
    if [ "$status" -ne 0 ]; then
      [ ! -e out.exe ] || fail "$name: the $host command wrote out.exe"
    elif [ -e out.exe ]; then
      mv out.exe "out-$host.exe"
    fi
  done
  if [ -e out-linux.exe ] && [ -e out-windows.exe ]; then
    cmp -s out-linux.exe out-windows.exe || fail "$name: the two commands' launchers differ"
  fi
}

make=(-q --image "$image")
device="is taken by Windows for its device"
product_device="--product 'CON' can't be used: the template's {PRODUCT} makes it a directory name, and 'CON' $device CON (with any extension, in every directory)"

# --- --product and --company where the template makes directory names of them ------------------------
app
expect ProductADevice 2 "$product_device" -- "${make[@]}" --product CON app main.exe out.exe
expect ProductEndsInASpace 2 "--product 'x ' can't be used: the template's {PRODUCT} makes it a directory name, and 'x ' ends in a space, which Windows drops from names" -- "${make[@]}" --product 'x ' app main.exe out.exe
expect ProductOfBlanks 2 "--product '  ' can't be used: the template's {PRODUCT} makes it a directory name, and '  ' ends in a space, which Windows drops from names" -- "${make[@]}" --product '  ' app main.exe out.exe
expect CompanyADevice 2 "--company 'NUL' can't be used: the template's {COMPANY} makes it a directory name, and 'NUL' $device NUL (with any extension, in every directory)" -- "${make[@]}" --company NUL --template '{CACHE_DIR}\{COMPANY}\{PRODUCT}' app main.exe out.exe
expect CompanyNotInTheTemplate 0 "" -- "${make[@]}" --company NUL app main.exe out.exe
expect ProductAbove 2 "--product '..' can't be used: the template's {PRODUCT} makes it a directory name, and '..' is the directory above, outside the directory the launcher unpacks into" -- "${make[@]}" --product .. --remove-unused-after 0 app main.exe out.exe
expect ProductEmpty 2 "--product '' can't be used: the template's {PRODUCT} makes it a directory name, and it is empty" -- "${make[@]}" --product '' app main.exe out.exe
expect ProductNests 2 "--product 'a/b' can't be used: the template's {PRODUCT} makes it a directory name, and 'a/b' holds '/', which Windows reads as a directory separator" -- "${make[@]}" --product a/b app main.exe out.exe
expect ProductNestsWithABackslash 2 "--product 'a\\b' can't be used: the template's {PRODUCT} makes it a directory name, and 'a\\b' holds '\\', which Windows reads as a directory separator" -- "${make[@]}" --product 'a\b' app main.exe out.exe
expect ProductAStream 2 "--product 'a:b' can't be used: the template's {PRODUCT} makes it a directory name, and 'a:b' holds ':', which Windows does not allow in names" -- "${make[@]}" --product a:b app main.exe out.exe
expect CheckProductADevice 2 "$product_device" -- check --product CON
expect OutputADevice 2 "OUTPUT 'CON.exe' can't be the name of a Windows file: 'CON.exe' $device CON (with any extension, in every directory)" -- "${make[@]}" app main.exe CON.exe
expect ProductFromOutputEndsInASpace 2 "the product name 'tool ' taken from OUTPUT can't be used: the template's {PRODUCT} makes it a directory name, and 'tool ' ends in a space, which Windows drops from names; give one with --product" -- "${make[@]}" app main.exe 'tool .exe'

# --- Names of the application directory ---------------------------------------------------------------
app 'CONIN$' 'conout$.txt' 'Clock$' nul a:b 'x.' 'y '
expect DeviceAndOtherNames 1 "cannot pack 'app/CONIN$': 'CONIN$' $device CONIN$ (with any extension, in every directory)|cannot pack 'app/Clock$': 'Clock$' $device CLOCK$ (with any extension, in every directory)|cannot pack 'app/a:b': 'a:b' holds ':', which Windows does not allow in names|cannot pack 'app/conout$.txt': 'conout$.txt' $device CONOUT$ (with any extension, in every directory)|cannot pack 'app/nul': 'nul' $device NUL (with any extension, in every directory)|cannot pack 'app/x.': 'x.' ends in a dot, which Windows drops from names|cannot pack 'app/y ': 'y ' ends in a space, which Windows drops from names" -- "${make[@]}" app main.exe out.exe
app 'ä.txt' 'Ä.txt' 'ǅ/x' 'ǆ/y'
expect CaseBeyondAscii 1 "cannot pack 'app': 'Ä.txt' and 'ä.txt' would be the same file on Windows, which ignores letter case|cannot pack 'app': 'ǅ' and 'ǆ' would be the same path on Windows, which ignores letter case" -- "${make[@]}" app main.exe out.exe
app 'ä.txt' 'a.txt' 'ß.txt' 'ss.txt' 'İ.txt' 'i.txt' 'Привет.txt' '日本語/データ.txt' 'αβγ.txt' '😀 emoji.txt'
expect NamesThatPass 0 "" -- "${make[@]}" app main.exe out.exe
app '.tarvos-onefile-marker/x' '.TARVOS-Onefile-Marker.d/y'
expect MarkerDirectory 1 "cannot pack 'app/.tarvos-onefile-marker/x': it is in a directory named like the marker ('.tarvos-onefile-marker') that a launcher which removes unused versions keeps in its directory" -- "${make[@]}" --remove-unused-after 30 app main.exe out.exe
expect MarkerDirectoryWithoutRemoval 0 "" -- "${make[@]}" app main.exe out.exe
app 'real/x'
ln -s real app/.Tarvos-OneFile-Marker
expect MarkerLinkToADirectory 1 "cannot pack 'app/.Tarvos-OneFile-Marker/x': it is in a directory named like the marker ('.tarvos-onefile-marker') that a launcher which removes unused versions keeps in its directory" -- "${make[@]}" --remove-unused-after 30 app main.exe out.exe
# The quick check's record, the same way: a directory of its name, in any letter case, and a link to one.
app '.Tarvos-Onefile-Checked/x' '.tarvos-onefile-checked.d/y'
expect CheckRecordDirectory 1 "cannot pack 'app/.Tarvos-Onefile-Checked/x': it is in a directory named like the record ('.tarvos-onefile-checked') that a launcher made with --quick-check keeps in its directory" -- "${make[@]}" --quick-check app main.exe out.exe
expect CheckRecordDirectoryWithoutTheQuickCheck 0 "" -- "${make[@]}" --remove-unused-after 30 app main.exe out.exe
app 'real/x'
ln -s real app/.TARVOS-ONEFILE-CHECKED
expect CheckRecordLinkToADirectory 1 "cannot pack 'app/.TARVOS-ONEFILE-CHECKED/x': it is in a directory named like the record ('.tarvos-onefile-checked') that a launcher made with --quick-check keeps in its directory" -- "${make[@]}" --quick-check app main.exe out.exe
app '.tarvos-onefile-marker' '.tarvos-onefile-checked'
expect MarkerAndCheckRecord 1 "cannot pack 'app/.tarvos-onefile-checked': it is named like the record ('.tarvos-onefile-checked') that a launcher made with --quick-check keeps in its directory|cannot pack 'app/.tarvos-onefile-marker': it is named like the marker ('.tarvos-onefile-marker') that a launcher which removes unused versions keeps in its directory" -- "${make[@]}" --quick-check --remove-unused-after 30 app main.exe out.exe

# --- Long paths ---------------------------------------------------------------------------------------
d150=$(printf 'd%.0s' $(seq 150)) e170=$(printf 'e%.0s' $(seq 170))
app "$d150/$e170/file.txt"
expect RelativePathOf330Units 0 "" -- "${make[@]}" app main.exe out.exe
c200=$(printf 'c%.0s' $(seq 200))
name1023="$c200/$c200/$c200/$c200/$(printf 'n%.0s' $(seq 219))"
app "$name1023"
expect NameOf1023Units 0 "" -- "${make[@]}" app main.exe out.exe
app "$name1023"x
expect NameOf1024Units 1 "cannot pack 'app/${name1023}x': it is longer than 1023 UTF-16 units" -- "${make[@]}" app main.exe out.exe
# Fixed text of 3216 units: with the "\" and a name of 1023, 4240, more than a launcher writes.
fixed="{PROGRAM_DIR}"
for _ in $(seq 16); do fixed+="\\$c200"; done
app "$name1023"
expect TargetPathTooLong 1 "cannot pack 'app/$name1023': its path in the directory the launcher unpacks into would have at least 4240 UTF-16 units (the template's fixed text, a \\ and the name), more than the 4095 a launcher writes" -- "${make[@]}" --template "$fixed" app main.exe out.exe

# --- The main program ---------------------------------------------------------------------------------
app bin/x
: > app/empty.exe
printf 'echo hello\r\n' > app/run.bat
cp app/main.exe app/main.txt
expect MainEmpty 1 "main program 'empty.exe' can't be started by a launcher: it is empty" -- "${make[@]}" app empty.exe out.exe
expect MainText 1 "main program 'bin/x' can't be started by a launcher: it is not a Windows program" -- "${make[@]}" app bin/x out.exe
expect MainBatchFile 1 "main program 'run.bat' can't be started by a launcher: it is a batch file: the launcher starts its main program with CreateProcessW, which starts programs only; make MAIN a program that runs the batch file (cmd.exe /c with its path, for one)" -- "${make[@]}" app run.bat out.exe
expect MainProgramNamedTxt 0 "" -- "${make[@]}" app main.txt out.exe
expect MainADirectory 1 "main program 'bin' is a directory in 'app', not a program" -- "${make[@]}" app bin out.exe
mkdir -p app/Tools && cp app/main.exe app/Tools/Tool.exe
expect MainInOtherLetterCaseOnLinux 1 "main program 'TOOLS/TOOL.EXE' not found in 'app'" linux -- "${make[@]}" app 'TOOLS\TOOL.EXE' out.exe
expect MainInOtherLetterCaseOnWindows 0 "" windows -- "${make[@]}" app 'TOOLS\TOOL.EXE' out.exe
mkdir -p linux
"$command" "${make[@]}" app Tools/Tool.exe linux/out.exe || fail "MAIN Tools/Tool.exe"
cmp -s linux/out.exe out-windows.exe || fail "MAIN in other letter case: the Windows command's launcher differs"
expect PackMainEmpty 1 "main program 'empty.exe' can't be started by a launcher: it is empty" -- pack -q app empty.exe out.c

# --- Numbers and options --------------------------------------------------------------------------------
app
for days in '  5' '+5' '5 ' '-0' '٥'; do
  expect "RemovalDays'$days'" 2 "--remove-unused-after must be a number from 0 to 3650, not '$days'" -- "${make[@]}" --remove-unused-after "$days" app main.exe out.exe
done
expect RemovalDaysWithALeadingZero 0 "" -- "${make[@]}" --remove-unused-after 07 app main.exe out.exe
expect LevelWithABlank 2 "--level must be a number from 1 to 22, not ' 5'" -- "${make[@]}" --level ' 5' app main.exe out.exe
expect LevelAttached 0 "" -- "${make[@]}" --level=5 --threads=2 --window-log=20 app main.exe out.exe
expect VersionWithABlank 2 "--app-version ' 1.2.3.4' can't be used: it must be four numbers from 0 to 65535 separated by dots, such as 1.2.0.0" -- "${make[@]}" --app-version ' 1.2.3.4' app main.exe out.exe
expect VersionWithLeadingZeros 0 "" -- "${make[@]}" --app-version=01.2.3.4 app main.exe out.exe
expect FlagWithAValue 2 "--console takes no value, not 'yes'" -- "${make[@]}" --console=yes app main.exe out.exe
expect ProductAttachedWithADash 0 "" -- "${make[@]}" --product=-tool --template='{CACHE_DIR}\{PRODUCT}' app main.exe out.exe
if [ "$(id -u)" -ne 0 ]; then
  app secret.txt b.txt locked/x
  chmod 000 app/secret.txt app/b.txt app/locked
  expect EveryUnreadableFile 1 "cannot read 'app/b.txt': Permission denied|cannot read directory 'app/locked': Permission denied|cannot read 'app/secret.txt': Permission denied" linux -- "${make[@]}" app main.exe out.exe
  chmod 755 app/locked
fi
app
"$command" pack app main.exe one.c > one.txt 2>&1 || fail "pack of one file"
grep -q '^tarvos-onefile: 1 entry, ' one.txt || fail "one entry: $(cat one.txt)"

# --- A given container's names, and list and check of a launcher that holds them ----------------------
"$fixture" craft hostile.c escaping-names "$test_child"
escaping="container 'hostile.c': entry '..\\..\\..\\..\\escaped.txt' can't be used: '..' is the directory above, outside the directory the launcher unpacks into|container 'hostile.c': entry 'a/../../up.txt' can't be used: 'a/../../up.txt' holds '/', which Windows reads as a directory separator|container 'hostile.c': entry '\\rooted.txt' can't be used: it starts with a separator, as a path from a drive's root does|container 'hostile.c': entry 'C:\\drive.txt' can't be used: it starts with a drive, as an absolute path does|container 'hostile.c': entry 'sub\\NUL' can't be used: 'NUL' $device NUL (with any extension, in every directory)|container 'hostile.c': entry 'dot.' can't be used: 'dot.' ends in a dot, which Windows drops from names"
expect ContainerWithEscapingNames 1 "$escaping" -- "${make[@]}" --container hostile.c out.exe
"$fixture" launcher "$image" hostile.c hostile.exe '{CACHE_DIR}\u' Co Hostile 1.0.0.0
outside="'hostile.exe': entry '..\\..\\..\\..\\escaped.txt' would be written outside the directory the launcher unpacks into|'hostile.exe': entry 'a/../../up.txt' would be written outside the directory the launcher unpacks into|'hostile.exe': entry 'sub\\NUL' would be written outside the directory the launcher unpacks into"
expect ListOfEscapingNames 1 "$outside" -- list hostile.exe
judged="'hostile.exe', as the command judges it now: entry"
expect CheckOfEscapingNames 1 "$judged '..\\..\\..\\..\\escaped.txt' can't be used: '..' is the directory above, outside the directory the launcher unpacks into|$judged 'a/../../up.txt' can't be used: 'a/../../up.txt' holds '/', which Windows reads as a directory separator|$judged '\\rooted.txt' can't be used: it starts with a separator, as a path from a drive's root does|$judged 'C:\\drive.txt' can't be used: it starts with a drive, as an absolute path does|$judged 'sub\\NUL' can't be used: 'NUL' $device NUL (with any extension, in every directory)|$judged 'dot.' can't be used: 'dot.' ends in a dot, which Windows drops from names" -- check hostile.exe
"$fixture" craft pair.c case-pair "$test_child"
expect ContainerWithACasePair 1 "container 'pair.c': 'ä.txt' and 'Ä.txt' would be the same file on Windows, which ignores letter case" -- "${make[@]}" --container pair.c out.exe

# --- Launchers under Wine -------------------------------------------------------------------------------
# run_launcher LAUNCHER DIRECTORY: runs it under Wine, then compares every file of app/ with what it
# unpacked into DIRECTORY (a Linux path), and DIRECTORY holds nothing else.
compare_unpacked() {
  local what=$1 directory=$2
  (cd app && find . -type f | sort) > source.list
  (cd "$directory" && find . -type f | sort) > unpacked.list
  cmp -s source.list unpacked.list || fail "$what: unpacked $(diff source.list unpacked.list | tr '\n' ' ')"
  local file
  while IFS= read -r file; do
    cmp -s "app/$file" "$directory/$file" || fail "$what: $file differs"
  done < source.list
}

# A name of 1023 units below a short template: the program starts and ends with its status.
app "$name1023" 'ä.txt' 'a.txt' 'ß.txt' 'ss.txt' 'İ.txt' 'i.txt' 'ǅ.txt' 'Привет.txt' '😀.txt'
cp "$test_child" app/main.exe
wine_run "$windows_command" "${make[@]}" --console --template '{PROGRAM_DIR}\short' app main.exe short.exe ||
  fail "the launcher of long and close names"
rm -rf short
TEST_CHILD_EXIT=7 wine_run ./short.exe > /dev/null 2>&1
status=$?
[ "$status" -eq 7 ] || fail "the launcher of long and close names: exit $status, wanted the program's 7"
compare_unpacked "long and close names" short

# A file whose whole path is 4000 units: the fixed text makes it so from this directory. The program's
# own path is then far longer than Wine starts a program from (at 260 units CreateProcessW fails, beyond
# some 1,700 Wine 8 itself crashes in it), so only what was unpacked before the start is compared.
windows_work="Z:${work//\//\\}"
fill=$((4000 - ${#windows_work} - 2 - 1 - 1023))
long_template="{PROGRAM_DIR}\\l"
for _ in $(seq $((fill / 201))); do long_template+="\\$c200"; done
rest=$((fill - fill / 201 * 201))
[ "$rest" -gt 1 ] && long_template+="\\$(printf 'r%.0s' $(seq $((rest - 1))))"
[ "$rest" -eq 1 ] && long_template+="r"
app "$name1023"
wine_run "$windows_command" "${make[@]}" --console --template "$long_template" app main.exe long.exe ||
  fail "the launcher of a 4000-unit path"
wine_run ./long.exe > /dev/null 2>&1
unpacked=$work/l${long_template#\{PROGRAM_DIR\}\\l}
unpacked=${unpacked//\\//}
deepest="Z:${unpacked//\//\\}\\${name1023//\//\\}"
[ "${#deepest}" -eq 4000 ] || fail "the deepest path has ${#deepest} units, not 4000"
compare_unpacked "a 4000-unit path" "$unpacked"

# Made without the command's check, the pair it refuses loses a file under Wine: one name, the second
# entry's content.
"$fixture" launcher "$image" pair.c pair.exe '{PROGRAM_DIR}\pair' Co Pair 1.0.0.0
wine_run ./pair.exe > /dev/null 2>&1
[ "$(compgen -G 'pair/*.txt' | wc -l)" -eq 1 ] || fail "the unchecked case pair left $(ls pair)"
[ "$(cat pair/*.txt)" = "capital A" ] || fail "the unchecked case pair kept '$(cat pair/*.txt)'"

# A running launcher as OUTPUT: the Windows command says it is in use and changes nothing.
app
cp "$test_child" app/main.exe
"$command" "${make[@]}" --console app main.exe Run.exe || fail "the launcher to run"
cp Run.exe Run.kept
rm -f ready release
TEST_CHILD_READY=ready TEST_CHILD_WAIT_FOR=release wine_run ./Run.exe > /dev/null 2>&1 &
running=$!
for _ in $(seq 600); do [ -e ready ] && break; sleep 0.1; done
[ -e ready ] || fail "the launcher's program did not start"
expect RunningLauncherAsOutput 1 "output 'Run.exe' is in use (a program started from it is running, or another program holds it open), so it can't be replaced; nothing was changed" windows -- "${make[@]}" --console app main.exe Run.exe
cmp -s Run.exe Run.kept || fail "a running launcher was changed"
touch release
wait "$running"

finish "both commands judge every name alike"
