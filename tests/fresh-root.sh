#!/usr/bin/env bash
# Runs a command on a fresh Debian 12 or 13 machine, as a newcomer's or CI's first run would: a new
# minimal root made with debootstrap from this machine's own apt sources, with a clean clone of the
# checkout's commit (HEAD) in it.
#   tests/fresh-root.sh [--suite bookworm|trixie] [--as-user] [--with FILE]... [--] [COMMAND ...]
#     COMMAND       runs in the copied checkout; default: scripts/test.sh (the README's test command)
#     --suite NAME  the release of the root: bookworm (Debian 12, the default) or trixie (Debian 13);
#                   its apt sources are this machine's, with this machine's release named NAME
#     --as-user     runs it as the user "tester", who has sudo inside the root (otherwise as root)
#     --with FILE   copies FILE into /tmp/with/ inside the root (may be given more than once)
# Needs root (or sudo) and the network of the apt sources. Everything it mounts below the root is
# unmounted again, also when the command fails or on Ctrl+C; it then checks that nothing is still
# mounted there and removes the root, which it made itself (TARVOS_FRESH_ROOT_KEEP=1 keeps it).
# The root goes below ${TARVOS_FRESH_ROOT_PARENT:-/var/tmp}. Exits with the command's status.
set -euo pipefail
usage() {
  echo "usage: tests/fresh-root.sh [--suite bookworm|trixie] [--as-user] [--with FILE]... [--] [COMMAND ...]" >&2
  exit 2
}
say() { printf 'fresh-root: %s\n' "$*" >&2; }
die() {
  say "$*"
  exit 1
}

as_user=0
suite=bookworm
with=()
while [ $# -gt 0 ]; do
  case "$1" in
    --as-user) as_user=1 ;;
    --suite)
      [ $# -ge 2 ] || usage
      case "$2" in
        bookworm | trixie) suite=$2 ;;
        *) usage ;;
      esac
      shift
      ;;
    --with)
      [ $# -ge 2 ] || usage
      [ -f "$2" ] || die "no file $2 to copy in"
      with+=("$(realpath "$2")")
      shift
      ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(scripts/test.sh)

checkout=$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)
if [ "$(id -u)" -ne 0 ]; then
  again=(--suite "$suite")
  [ "$as_user" = 0 ] || again+=(--as-user)
  for file in "${with[@]}"; do again+=(--with "$file"); done
  exec sudo -- "$(realpath "${BASH_SOURCE[0]}")" "${again[@]}" -- "${command[@]}"
fi
command -v debootstrap >/dev/null ||
  { say "installing debootstrap"; apt-get install -y -q --no-install-recommends debootstrap >/dev/null; }

# The mirror debootstrap needs: the first source of this machine's apt configuration that serves its
# own release, in the deb822 (*.sources) or the one-line (*.list) format; the root's release comes from
# the same archive.
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$host" ] || die "/etc/os-release names no release (VERSION_CODENAME)"
host_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v host="$host" 'BEGIN {RS = ""; FS = "\n"}
      {uri = ""; deb = 0; suite = 0
       for (i = 1; i <= NF; i++) {
         if ($i ~ /^Types:.*[[:space:]]deb([[:space:]]|$)/ || $i ~ /^Types:[[:space:]]*deb$/) deb = 1
         if ($i ~ /^Suites:/ && (" " substr($i, 8) " ") ~ ("[[:space:]]" host "[[:space:]]")) suite = 1
         if ($i ~ /^URIs:/) {split($i, f, /[[:space:]]+/); uri = f[2]}
       }
       if (deb && suite && uri != "") {print uri; exit}}' "$file"
  done | head -1
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk -v host="$host" '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i !~ /^\[/) {if ($(i + 1) == host) print $i; break}}' | head -1
}
mirror=$(host_mirror | head -1)
[ -n "$mirror" ] || die "no apt source for $host under /etc/apt"

parent=${TARVOS_FRESH_ROOT_PARENT:-/var/tmp}
root=""
# gone_from_root LOOKS PID...: whether none of the processes runs inside the root any more (a process
# that has ended, even one not yet reaped, shows no root), looking every 0.1 s up to LOOKS times.
# shellcheck disable=SC2317 # runs from cleanup, which the traps below run
gone_from_root() {
  local looks=$1 pid
  shift
  for ((; looks > 0; looks--)); do
    for pid in "$@"; do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && break
      pid=""
    done
    [ -z "$pid" ] && return 0
    sleep 0.1
  done
  return 1
}
# shellcheck disable=SC2317 # runs from the traps below
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  [ -n "$root" ] || exit "$status"
  # Whatever the command left running inside the root would keep its mounts busy: end it, by process id,
  # asked first, then killed if it is still there after ten seconds, and waited for until it has gone.
  local pid pids=()
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && pids+=("${pid#/proc/}")
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    gone_from_root 100 "${pids[@]}" || kill -KILL "${pids[@]}" 2>/dev/null || true
    gone_from_root 100 "${pids[@]}" || say "processes ${pids[*]} still run inside $root"
  fi
  # Anything mounted below the root, deepest first: ours, and what the command mounted there itself
  # (the tests' small drive, for example).
  local point i
  for ((i = 0; i < 3; i++)); do
    mapfile -t points < <(awk -v r="$root/" 'index($5 "/", r) == 1 {print $5}' /proc/self/mountinfo | sort -r)
    [ ${#points[@]} -gt 0 ] || break
    for point in "${points[@]}"; do umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true; done
  done
  if awk -v r="$root/" 'index($5 "/", r) == 1 {found = 1} END {exit !found}' /proc/self/mountinfo; then
    say "still mounted below $root, so it is kept:"
    awk -v r="$root/" 'index($5 "/", r) == 1 {print "  " $5}' /proc/self/mountinfo >&2
    [ "$status" -ne 0 ] || status=1
  elif [ "${TARVOS_FRESH_ROOT_KEEP:-0}" = 1 ]; then
    say "kept the root $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

root=$(mktemp -d "$parent/tarvos-fresh-root.XXXXXX")
chmod 755 "$root"
started=$(date +%s)
# A minimal system with git, as a newcomer's machine or CI's has: the checkout is a clone, and the
# release's tests read the commit.
include=(--include=git)
[ "$as_user" = 0 ] || include=("--include=git,sudo")
say "making a $suite root in $root (debootstrap from the machine's mirror)"
debootstrap --variant=minbase "${include[@]}" "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; die "debootstrap failed"; }
rm -f "$root.debootstrap.log"

# The machine's own apt sources and its archive-date settings (a snapshot mirror needs them), nothing
# else; a root of another release gets the same sources with that release's suites in place of the
# machine's (bookworm, bookworm-updates, bookworm-security become trixie, trixie-updates, ...).
rename_suites() { # rename_suites FILE: FILE with the machine's suites renamed for the root's release
  awk -v host="$host" -v suite="$suite" '
    function renamed(name) { return (name == host || index(name, host "-") == 1) ? suite substr(name, length(host) + 1) : name }
    /^Suites:/ { line = "Suites:"; for (i = 2; i <= NF; i++) line = line " " renamed($i); print line; next }
    $1 == "deb" || $1 == "deb-src" {
      i = 2
      if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      $(i + 1) = renamed($(i + 1)); print; next
    }
    { print }' "$1"
}
rm -f "$root/etc/apt/sources.list"
for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  [ "$name" != sources.list ] || name=host.list
  rename_suites "$file" >"$root/etc/apt/sources.list.d/$name"
done
apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/99host-archive" || true
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount_at() {
  local point=$root/$1
  shift
  mkdir -p "$point"
  mount "$@" "$point"
}
mount_at proc -t proc proc
mount_at sys -t sysfs sysfs
mount_at dev --bind /dev
mount_at dev/pts --bind /dev/pts
mount_at dev/shm -t tmpfs tmpfs -o mode=1777

user=root home=/root
if [ "$as_user" = 1 ]; then
  user=tester home=/home/tester
  chroot "$root" useradd -m -s /bin/bash "$user"
  echo "$user ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/$user"
  chmod 440 "$root/etc/sudoers.d/$user"
fi
work=$home/tarvos-onefile
mkdir -p "$(dirname "$root$work")" "$root/tmp/with"
chmod 1777 "$root/tmp"
# A clean clone at the checkout's commit, as CI takes it: committed files only, and a repository.
git clone -q --no-hardlinks "$checkout" "$root$work"
git -C "$root$work" checkout -q --detach "$(git -C "$checkout" rev-parse HEAD)"
for file in "${with[@]}"; do cp "$file" "$root/tmp/with/"; done
chroot "$root" chown -R "$user:" "$work" /tmp/with

say "running as $user in $work: ${command[*]} (set-up took $(($(date +%s) - started)) s)"
ran=$(date +%s)
# In the background, so that a signal to this script is handled at once (the cleanup ends the command).
# shellcheck disable=SC2016 # the root's shell expands them, from its own arguments
chroot --userspec="$user:$user" "$root" env -i HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 \
  TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd "$1" && shift && exec "$@"' bash "$work" "${command[@]}" &
status=0
wait $! || status=$?
say "the command ended with status $status after $(($(date +%s) - ran)) s"
exit "$status"
