#!/usr/bin/env bash
# A small file system as drive S: of the test prefix (which must exist), for tests of a full disk.
#   small-drive.sh setup PREFIX DIR    mounts a 64 MiB tmpfs at DIR (when the system lets us) and maps S:
#   small-drive.sh cleanup PREFIX DIR  unmounts it again
# Without permission to mount, S: is an ordinary directory, and the tests that need a full disk skip.
# Any other step that fails makes the script fail, naming it.
set -u
usage() {
  echo "usage: small-drive.sh setup|cleanup PREFIX DIR" >&2
  exit 2
}
fail() {
  echo "small-drive: $*" >&2
  exit 1
}
[ $# -eq 3 ] || usage
action=$1 prefix=$2 dir=$3
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
case "$action" in
  setup)
    [ -d "$prefix/dosdevices" ] || fail "no Wine prefix at $prefix"
    mkdir -p "$dir" || fail "cannot make $dir"
    if ! mountpoint -q "$dir"; then
      "${sudo_cmd[@]}" mount -t tmpfs -o size=64m,mode=0777 tmpfs "$dir" 2>/dev/null ||
        echo "small-drive: cannot mount a tmpfs at $dir; the full-disk tests will skip"
    fi
    ln -sfn "$dir" "$prefix/dosdevices/s:" || fail "cannot map drive S: to $dir"
    ;;
  cleanup)
    rm -f "$prefix/dosdevices/s:" || fail "cannot remove drive S: from $prefix"
    if mountpoint -q "$dir"; then
      "${sudo_cmd[@]}" umount "$dir" || fail "cannot unmount the tmpfs at $dir"
    fi
    ;;
  *)
    echo "small-drive: unknown action '$action'" >&2
    usage
    ;;
esac
