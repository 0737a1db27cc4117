#!/usr/bin/env bash
# A small file system as drive S: of the test prefix (which must exist), for tests of a full disk.
#   small-drive.sh setup PREFIX DIR    mounts a 64 MiB tmpfs at DIR (when the system lets us) and maps S:
#   small-drive.sh cleanup PREFIX DIR  unmounts it again
# Without permission to mount, S: is an ordinary directory, and the tests that need a full disk skip.
set -u
action=$1 prefix=$2 dir=$3
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
case "$action" in
  setup)
    mkdir -p "$dir"
    if ! mountpoint -q "$dir"; then
      "${sudo_cmd[@]}" mount -t tmpfs -o size=64m,mode=0777 tmpfs "$dir" 2>/dev/null ||
        echo "small-drive: cannot mount a tmpfs at $dir; the full-disk tests will skip"
    fi
    ln -sfn "$dir" "$prefix/dosdevices/s:"
    ;;
  cleanup)
    rm -f "$prefix/dosdevices/s:"
    if mountpoint -q "$dir"; then "${sudo_cmd[@]}" umount "$dir" 2>/dev/null || true; fi
    ;;
esac
exit 0
