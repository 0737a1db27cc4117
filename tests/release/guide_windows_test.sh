#!/usr/bin/env bash
# The Windows commands of the guide the zip ships, as a Windows user types them: every code line with a
# prompt ("C:\...> " for the command prompt, "PS C:\...> " for PowerShell), with <version> the
# release's. Command-prompt lines run literally under Wine's cmd (wine64 cmd /c), in the folder their
# prompt names, in a prefix of their own that holds nothing else. Wine has no PowerShell, so its lines
# are tried as what they do, each one this test knows by its text (a line it doesn't know fails it):
#   Expand-Archive ZIP -DestinationPath DIR   the zip unpacked into DIR as Expand-Archive and Explorer's
#                                             "Extract All" do: each entry at its path below DIR
#   Get-Content SHA256SUMS | ForEach-Object   the same comparison done here, against the release's
#                                             SHA256SUMS: it must print what sha256sum -c --ignore-missing
#                                             prints (NAME: OK), and FAILED for a changed file
# What only Windows can check: the Extract All dialog itself, PowerShell's own Expand-Archive and
# Get-FileHash, and what Windows does with a downloaded file (the mark of the web, SmartScreen).
#   guide_windows_test.sh RELEASE_DIR GUIDE WINE_PREFIX     (GUIDE: the guide's file name in the zip)
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: guide_windows_test.sh RELEASE_DIR GUIDE WINE_PREFIX" >&2; exit 2; }
release=$(cd "$1" && pwd)
guide_name=$2
source_prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-env.sh"
. "$here/../common/test-helpers.sh"
zip=$(ls "$release"/tarvos-onefile-*-windows-x64.zip 2>/dev/null)
[ -f "$zip" ] || fail_now "no zip in $release"
zip_name=${zip##*/}
version=${zip_name#tarvos-onefile-}
version=${version%-windows-x64.zip}
top=tarvos-onefile-$version-windows-x64

work=$(mktemp -d)
prefix=$work/prefix
trap 'tarvos_wine_stop "$prefix"; rm -rf "$work"' EXIT
unzip -q -p "$zip" "$top/$guide_name" >"$work/guide" || fail_now "the zip has no $top/$guide_name"
# The commands: "prompt<TAB>command" per line, in the guide's order.
sed -n 's/^    \(\(PS \)\{0,1\}[A-Za-z]:\\[^>]*\)> \(.*\)$/\1\t\3/p' "$work/guide" | sed "s/<version>/$version/g" >"$work/commands"
grep -q '^PS .*Expand-Archive' "$work/commands" || fail "the guide says nowhere how to unpack the zip"
grep -q '^[A-Za-z]:' "$work/commands" || fail "the guide has no command-prompt line"

tarvos_wine_clone "$source_prefix" "$prefix" || exit 1
tarvos_wine_ready "$prefix" || exit 1
# A Windows path in the prefix as a Linux one (Wine's folders are found without regard to case).
unix_path() { "$TARVOS_WINE" winepath.exe -u "$1" </dev/null 2>/dev/null | tr -d '\r'; }
# The application of the guide's examples: a folder myapp with the program myapp.exe (Wine's own
# cmd.exe, a real Windows program), in every folder a prompt names.
program=$(find /usr/lib -path '*/wine/x86_64-windows/cmd.exe' | head -n 1)
# What PowerShell's lines are tried in: the release's downloads, in a folder of their own.
downloads=$work/downloads
mkdir "$downloads" && cp "$release"/* "$downloads/"

# The PowerShell line of the checksum step, done in bash: each line of SHA256SUMS split at its first
# two spaces (-split '  ', 2), a file that isn't there skipped (Test-Path), its SHA-256 in capitals as
# Get-FileHash gives it, compared without regard to case as -eq compares text.
powershell_checksums() { # in the current folder
  local line hash name actual
  while IFS= read -r line; do
    hash=${line%%  *} name=${line#*  }
    [ -e "$name" ] || continue
    actual=$(sha256sum <"$name" | cut -c1-64 | tr a-f A-F)
    if [ "${actual,,}" = "${hash,,}" ]; then echo "$name: OK"; else echo "$name: FAILED"; fi
  done <SHA256SUMS
}
# shellcheck disable=SC2016 # PowerShell's text, as the guide has it
checksum_line='Get-Content SHA256SUMS | ForEach-Object { $hash, $name = $_ -split '"'  '"', 2; if (Test-Path -LiteralPath $name) { if ((Get-FileHash -LiteralPath $name -Algorithm SHA256).Hash -eq $hash) { "${name}: OK" } else { "${name}: FAILED" } } }'
try_checksums() {
  (cd "$downloads" && powershell_checksums) >"$work/ps.out"
  (cd "$downloads" && sha256sum -c --ignore-missing SHA256SUMS) >"$work/sha256sum.out" 2>/dev/null
  { [ -s "$work/ps.out" ] && cmp -s "$work/ps.out" "$work/sha256sum.out"; } ||
    fail "the checksum line prints '$(cat "$work/ps.out")' where sha256sum -c prints '$(cat "$work/sha256sum.out")'"
  grep -qxF "$zip_name: OK" "$work/ps.out" || fail "the checksum line does not say OK for $zip_name"
  # Only the zip downloaded, and changed by one byte.
  mkdir "$work/changed" && cp "$downloads/SHA256SUMS" "$downloads/$zip_name" "$work/changed/"
  printf 'x' | dd of="$work/changed/$zip_name" bs=1 seek=100 conv=notrunc status=none
  [ "$(cd "$work/changed" && powershell_checksums)" = "$zip_name: FAILED" ] ||
    fail "the checksum line on a changed zip prints '$(cd "$work/changed" && powershell_checksums)'"
}

# Every command as it stands in the guide, prompt by prompt.
unpacked=0
while IFS=$'\t' read -r prompt command; do
  echo "$prompt> $command"
  case "$prompt" in
    PS\ *)
      if [ "$command" = "$checksum_line" ]; then
        try_checksums
      elif [[ $command =~ ^Expand-Archive\ ([^ ]+)\ -DestinationPath\ ([A-Za-z]:\\[^ ]*)$ ]]; then
        archive=${BASH_REMATCH[1]} destination=${BASH_REMATCH[2]}
        [ -f "$downloads/$archive" ] || { fail "Expand-Archive names $archive, which the release doesn't hold"; continue; }
        target=$(unix_path "$destination")
        [ -d "$target" ] || { fail "the destination $destination is not a folder"; continue; }
        unzip -q "$downloads/$archive" -d "$target" || fail "unzip into $destination"
        unpacked=1
      else
        fail "a PowerShell line this test doesn't know how to try (Wine has none): $command"
      fi
      ;;
    *)
      [ "$unpacked" = 1 ] || fail "the guide runs '$command' before it says how to unpack the zip"
      folder=$(unix_path "$prompt")
      { mkdir -p "$folder/myapp" && cp "$program" "$folder/myapp/myapp.exe"; } || { fail "cannot make $prompt\\myapp"; continue; }
      rm -f "$folder"/*.exe
      run() {
        "$TARVOS_WINE" cmd.exe /c "cd /d $prompt && $command" </dev/null >"$work/cmd.out" 2>"$work/cmd.err"
        status=$?
      }
      run
      if [ "$status" -ne 0 ] && tarvos_wine_start_failed "$work/cmd.err"; then
        tarvos_wine_note_rerun "$source_prefix" "guide_windows_test: $command"
        rm -f "$folder"/*.exe
        run
      fi
      if [ "$status" -ne 0 ]; then
        fail "'$command' in $prompt ended with $status: $(cat "$work/cmd.out" "$work/cmd.err")"
        continue
      fi
      # Each command of the guide makes a launcher of myapp: there it is, and it holds myapp.exe.
      made=$(cd "$folder" && ls -- *.exe 2>/dev/null)
      { [ -n "$made" ] && [ "$(printf '%s\n' "$made" | wc -l)" -eq 1 ]; } || { fail "'$command' made '$made'"; continue; }
      "$TARVOS_WINE" cmd.exe /c "cd /d $prompt && $(printf '%s' "$command" | sed 's/ .*//') list $made" \
        </dev/null 2>&1 | tr -d '\r' >"$work/list.out"
      grep -q ' myapp.exe$' "$work/list.out" || fail "$made does not list myapp.exe: $(cat "$work/list.out")"
      ;;
  esac
done <"$work/commands"
grep -qF "$checksum_line" "$work/commands" || fail "the guide has no PowerShell line of the checksum step that this test knows"

finish "the guide's Windows commands ($(wc -l <"$work/commands")) do what it says, in a prefix of their own"
