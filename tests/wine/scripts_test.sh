#!/usr/bin/env bash
# server.sh and small-drive.sh refuse what they can't do: an unknown action or missing arguments with
# a usage message and status 2, a step that fails with a message naming it and status 1. Starts no
# Wine program; mounts one tmpfs below a scratch directory (as root) and unmounts it again.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'mountpoint -q "$scratch/drive" && umount "$scratch/drive"; rm -rf "$scratch"' EXIT
. "$here/../common/test-helpers.sh"

# expect STATUS TEXT COMMAND...: the command ends with STATUS and its standard error contains TEXT.
expect() {
  local status=$1 text=$2
  shift 2
  local err got
  err=$("$@" 2>&1 >/dev/null)
  got=$?
  if [ "$got" -ne "$status" ] || [[ $err != *"$text"* ]]; then
    fail "$* ended with $got (expected $status), standard error: $err"
  fi
}

expect 2 "unknown action 'begin'" "$here/server.sh" begin "$scratch/prefix" "$scratch/drive"
expect 2 "usage: server.sh start|stop" "$here/server.sh" start
expect 2 "unknown action 'mount'" "$here/small-drive.sh" mount "$scratch/prefix" "$scratch/drive"
expect 2 "usage: small-drive.sh setup|cleanup" "$here/small-drive.sh" setup "$scratch/prefix"

# A prefix that can't be made: the server is not started, and the fixture fails.
expect 1 "cannot prepare the Wine prefix" "$here/server.sh" start /proc/tarvos-none/prefix "$scratch/drive"
# No prefix: nothing is mounted or made for the drive.
expect 1 "no Wine prefix at $scratch/none" "$here/small-drive.sh" setup "$scratch/none" "$scratch/drive"
[ ! -e "$scratch/drive" ] || fail "setup without a prefix made $scratch/drive"

# Setup and cleanup on a prefix's drive folder alone.
mkdir -p "$scratch/prefix/dosdevices"
expect 0 "" "$here/small-drive.sh" setup "$scratch/prefix" "$scratch/drive"
[ "$(readlink "$scratch/prefix/dosdevices/s:")" = "$scratch/drive" ] || fail "setup mapped no S: to $scratch/drive"
if mountpoint -q "$scratch/drive"; then
  # A file held open on the drive keeps it from being unmounted: cleanup says so.
  exec 8>"$scratch/drive/held"
  expect 1 "cannot unmount the tmpfs at $scratch/drive" "$here/small-drive.sh" cleanup "$scratch/prefix" "$scratch/drive"
  exec 8>&-
fi
expect 0 "" "$here/small-drive.sh" cleanup "$scratch/prefix" "$scratch/drive"
[ ! -e "$scratch/prefix/dosdevices/s:" ] || fail "cleanup left S: mapped"
! mountpoint -q "$scratch/drive" || fail "cleanup left $scratch/drive mounted"

finish "all script checks passed"
