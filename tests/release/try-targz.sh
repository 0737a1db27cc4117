#!/usr/bin/env bash
# The Linux archive as a user gets it: unpacked into an empty directory and run with an empty
# environment (env -i: no PATH, no HOME, no locale), its command shows the release's version, makes a
# launcher of a real program and lists it; and it asks the system for nothing beyond what the user
# guide promises: the C library 2.34 or later, libstdc++ from GCC 11 or later, libgcc_s.
#   try-targz.sh RELEASE_DIR [PROGRAM.exe]
# By default the program is Wine's own cmd.exe.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: try-targz.sh RELEASE_DIR [PROGRAM.exe]" >&2; exit 2; }
release=$(cd "$1" && pwd)
program=${2:-$(find /usr/lib -path '*/wine/x86_64-windows/cmd.exe' | head -n 1)}
[ -f "$program" ] || { echo "no program $program" >&2; exit 2; }
main=$(basename "$program")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
tgz=$(ls "$release"/tarvos-onefile-*-linux-x86_64.tar.gz 2>/dev/null)
[ -f "$tgz" ] || fail_now "no tar.gz in $release"
version=${tgz##*/tarvos-onefile-}
version=${version%-linux-x86_64.tar.gz}

make_work
mkdir "$work/empty" "$work/app"
cp "$program" "$work/app/"
cd "$work/empty" || exit 1
tar xzf "$tgz" || fail_now "tar"
[ "$(ls)" = "tarvos-onefile-$version-linux-x86_64" ] || fail_now "the archive has more than its folder: $(ls)"
command=./tarvos-onefile-$version-linux-x86_64/bin/tarvos-onefile

[ "$(env -i "$command" --version)" = "tarvos-onefile $version" ] || fail_now "--version: '$(env -i "$command" --version 2>&1)'"
env -i "$command" "$work/app" "$main" "$work/App.exe" >"$work/make.out" 2>&1 || { cat "$work/make.out"; fail_now "made no launcher"; }
cat "$work/make.out"
env -i "$command" list "$work/App.exe" >"$work/list.out" 2>&1 || { cat "$work/list.out"; fail_now "list"; }
grep -q " $main\$" "$work/list.out" || { cat "$work/list.out"; fail_now "the launcher does not list $main"; }

# What the command asks of the system: its shared libraries and the newest symbol versions it needs.
needed=$(objdump -p "$command" | awk '$1 == "NEEDED" { print $2 }' | sort | paste -sd' ')
[ "$needed" = "libc.so.6 libgcc_s.so.1 libstdc++.so.6" ] || fail_now "the command needs $needed"
newest() { objdump -T "$command" | grep -o "($1_[0-9.]*)" | tr -d '()' | sort -V | tail -n 1; }
for limit in GLIBC_2.34 GLIBCXX_3.4.29 CXXABI_1.3.9 GCC_3.0; do
  found=$(newest "${limit%_*}")
  [ "$(printf '%s\n%s\n' "$found" "$limit" | sort -V | tail -n 1)" = "$limit" ] ||
    fail_now "the command needs $found, newer than the user guide's $limit"
done
echo "tar.gz: $version runs with env -i in an empty directory; needs $needed"
