#!/usr/bin/env bash
# tarvos-onefile.exe under Wine: from the same inputs it makes a launcher byte-identical to the one
# the Linux command makes, with paths in any characters (application directory, main program, icon,
# image, output); lists launchers; replaces an existing output; refuses a damaged image with exit 1
# and leaves nothing behind. The windows for starts without a console: the same launcher as the Linux
# command's, listed, and refused with --console as a wrong command line (exit 2).
# MAIN with "\" between components; an output inside the application directory spelled in other
# letter case is refused; Ctrl+C removes the partial output and ends with STATUS_CONTROL_C_EXIT.
# Names with terminal controls are printed escaped, and a template outside the user's own folders warned
# about, as the Linux command does.
#   windows_command_test.sh HOST_BIN WINDOWS_COMMAND IMAGE WINE_PREFIX CTRL_DRIVER
set -uo pipefail
host_bin=$1 windows_command=$2 image=$3 prefix=$4 ctrl_driver=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/program-image.sh"
. "$here/../common/test-helpers.sh"
make_work
command=$host_bin/tarvos-onefile

# Several files of some size, so that compression runs in more than one block and thread.
app="$work/прил 日本"
mkdir -p "$app/sub ☃/😀"
write_program_image "$app/main é.exe" 'main program'
for i in $(seq 1 40); do
  seq "$i" 7 200000 > "$app/sub ☃/numbers-$i.txt"
done
printf 'emoji\n' > "$app/sub ☃/😀/ü.txt"
cp "$image" "$work/образ.exe"
"$host_bin/tarvos-fixture" icon "$work/icône ☃.ico"
settings=(--template '{CACHE_DIR}\Société\{PRODUCT}' --company 'Çompany' --product 'Prödüct ☃'
          --app-version 1.2.3.4 --icon "icône ☃.ico" --image "образ.exe")

cd "$work" || exit 1
"$command" -q "${settings[@]}" "прил 日本" "main é.exe" linux.exe || fail "Linux command"
wine_run "$windows_command" -q "${settings[@]}" "прил 日本" "main é.exe" "выход ☃.exe" ||
  fail "Windows command"
cmp -s linux.exe "выход ☃.exe" || fail "the Windows command's launcher differs from the Linux one"
"$host_bin/tarvos-check-completion" "$image" linux.exe >/dev/null || fail "image bytes and headers of the launcher"
# Again, over the existing output.
wine_run "$windows_command" -q "${settings[@]}" "прил 日本" "main é.exe" "выход ☃.exe" ||
  fail "Windows command over an existing output"
cmp -s linux.exe "выход ☃.exe" || fail "the launcher made over an existing output differs"
ls ./*.partial >/dev/null 2>&1 && fail "a temporary file is left: $(ls ./*.partial)"

"$command" pack -q "прил 日本" "main é.exe" linux.container || fail "Linux pack"
wine_run "$windows_command" pack -q "прил 日本" "main é.exe" "контейнер.bin" || fail "Windows pack"
cmp -s linux.container "контейнер.bin" || fail "the Windows command's container differs from the Linux one"
wine_run "$windows_command" -q "${settings[@]}" --container "контейнер.bin" "из контейнера.exe" ||
  fail "Windows command with --container"
cmp -s linux.exe "из контейнера.exe" || fail "--container gives another launcher"

wine_run "$windows_command" list "выход ☃.exe" | tr -d '\r' > list.txt || fail "Windows list"
grep -q '^ .* sub ☃/😀/ü.txt$' list.txt || fail "the Windows list lacks a non-ASCII name: $(cat list.txt)"
grep -q '^42 entries' list.txt || fail "the Windows list has the wrong count: $(tail -1 list.txt)"

"$command" -q "${settings[@]}" --progress-window --failure-dialog "прил 日本" "main é.exe" windows-linux.exe ||
  fail "Linux command with the windows"
wine_run "$windows_command" -q "${settings[@]}" --failure-dialog --progress-window "прил 日本" "main é.exe" \
  windows.exe || fail "Windows command with the windows"
cmp -s windows-linux.exe windows.exe || fail "the Windows command's launcher with the windows differs"
wine_run "$windows_command" list windows.exe | tr -d '\r' > list.txt || fail "Windows list of windows.exe"
grep -q '^features   progress window, failure dialog$' list.txt || fail "the Windows list: $(grep features list.txt)"
wine_run "$windows_command" --console --progress-window "прил 日本" "main é.exe" console.exe 2> console.txt
status=$?
[ "$status" -eq 2 ] || fail "--console with --progress-window: exit $status, wanted 2"
grep -q -- "--progress-window can't be used with --console" console.txt || fail "--console with --progress-window: $(cat console.txt)"
[ ! -e console.exe ] || fail "a refused console launcher left a file"

# Names and texts that a terminal would act on are printed escaped, by both commands alike: a
# container's names in the listing, and a path in a message. Only the line ends' CRs are dropped.
"$host_bin/tarvos-fixture" craft controls.container terminal-controls
"$command" list controls.container > controls-linux.txt || fail "Linux list of the terminal controls"
wine_run "$windows_command" list controls.container | sed 's/\r$//' > controls.txt ||
  fail "Windows list of the terminal controls"
cmp -s controls-linux.txt controls.txt || fail "the Windows list of the terminal controls differs: $(cat controls.txt)"
for name in 'evil\x1b]0;PWNED\x07.txt' 'clear\x1b[2J\x1b[H.txt' 'over\x0dwrite.txt' 'invoice\u202egpj.exe' \
            '\ud800lone.txt'; do
  grep -qF -- "  $name" controls.txt ||
    fail "the Windows list lacks the escaped name '$name': $(cat controls.txt)"
done
wine_run "$windows_command" -q "${settings[@]}" $'gone\e[2J\r' "main é.exe" gone.exe 2> gone.txt
status=$?
sed -i 's/\r$//' gone.txt
[ "$status" -eq 1 ] || fail "a missing application directory: exit $status, wanted 1"
grep -qF "application directory 'gone\x1b[2J\x0d' not found" gone.txt || fail "a missing directory: '$(cat gone.txt)'"
if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]\|\xe2\x80\xae' controls.txt gone.txt; then
  fail "raw controls printed: $(cat -A controls.txt gone.txt)"
fi

# A template outside the user's own folders: the same warning as from the Linux command, status 0.
wine_run "$windows_command" check --template 'C:\ProgramData\App\{VERSION}' 2> shared.txt ||
  fail "check of a template in C:\\ProgramData: exit $?"
sed -i 's/\r$//' shared.txt
"$command" check --template 'C:\ProgramData\App\{VERSION}' 2> shared-linux.txt
{ cmp -s shared-linux.txt shared.txt && grep -q "^tarvos-onefile: warning: template 'C:.ProgramData.App.{VERSION}' is outside" shared.txt; } ||
  fail "the warning about a template in C:\\ProgramData: '$(cat shared.txt)'"

# Installed, the command finds the image in the package beside it.
mkdir -p "пакет/bin" "пакет/share/tarvos-onefile"
cp "$windows_command" "пакет/bin/tarvos-onefile.exe"
cp "образ.exe" "пакет/share/tarvos-onefile/tarvos-launcher-image.exe"
wine_run "пакет/bin/tarvos-onefile.exe" -q "${settings[@]:0:10}" "прил 日本" "main é.exe" installed.exe ||
  fail "the installed Windows command"
cmp -s linux.exe installed.exe || fail "the installed command's launcher differs"

head -c 1000 "образ.exe" > "обрезан.exe"
wine_run "$windows_command" --image "обрезан.exe" "прил 日本" "main é.exe" refused.exe 2> refused.txt
status=$?
[ "$status" -eq 1 ] || fail "a cut-short image: exit $status, wanted 1"
grep -q "is damaged or truncated" refused.txt || fail "a cut-short image: message '$(cat refused.txt)'"
[ ! -e refused.exe ] || fail "a refused launcher left a file"
ls ./*.partial >/dev/null 2>&1 && fail "a refused launcher left a temporary file"

# MAIN as a Windows user types it: the same launcher.
mkdir -p "$app/bin"
write_program_image "$app/bin/tool.exe" tool
"$command" -q "${settings[@]}" "прил 日本" "bin/tool.exe" tool-linux.exe || fail "Linux command, bin/tool.exe"
wine_run "$windows_command" -q "${settings[@]}" "прил 日本" 'bin\tool.exe' tool-windows.exe ||
  fail "Windows command, bin\\tool.exe"
cmp -s tool-linux.exe tool-windows.exe || fail "MAIN with a backslash gives another launcher"

# The output inside the application directory, spelled in other letter case: Windows names the same
# directory, so it is refused.
wine_run "$windows_command" -q "${settings[@]}" "прил 日本" "main é.exe" "ПРИЛ 日本/inside.exe" 2> inside.txt
status=$?
[ "$status" -eq 1 ] || fail "an output inside the application directory: exit $status, wanted 1"
grep -q "is inside the application directory" inside.txt || fail "an output inside: message '$(cat inside.txt)'"
[ ! -e "$app/inside.exe" ] || fail "an output inside the application directory was written"

# Ctrl+C while compressing: the partial output goes, the existing output stays, and the command ends as
# interrupted (STATUS_CONTROL_C_EXIT, 3221225786).
mkdir noisy
write_program_image noisy/main.exe main
head -c 12000000 /dev/urandom > noisy/noise.bin
cp linux.exe kept.exe
wine_run "$ctrl_driver" --when-found '*.partial' "$windows_command" -q --level 19 --threads 1 "${settings[@]}" \
  noisy main.exe kept.exe > interrupted.txt
grep -q '^exit=3221225786 ' interrupted.txt || fail "Ctrl+C: $(cat interrupted.txt)"
ls ./*.partial >/dev/null 2>&1 && fail "Ctrl+C left a temporary file: $(ls ./*.partial)"
cmp -s linux.exe kept.exe || fail "Ctrl+C changed the existing output"

finish "Windows command checks passed"
