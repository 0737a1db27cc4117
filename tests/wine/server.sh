#!/usr/bin/env bash
# The test prefix's persistent wineserver and its small drive S:, for ctest's fixture: made before
# the Windows tests and taken down after them, so that no Wine process outlives a test run. Fails,
# naming the step, when a step fails: the tests that need the server must not start without it.
#   server.sh start|stop PREFIX SMALL_DRIVE_DIR
set -u
usage() {
  echo "usage: server.sh start|stop PREFIX SMALL_DRIVE_DIR" >&2
  exit 2
}
[ $# -eq 3 ] || usage
action=$1 prefix=$2 drive=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/wine-env.sh"
case "$action" in
  start)
    if ! tarvos_wine_ready "$prefix"; then
      echo "server.sh: cannot prepare the Wine prefix $prefix or start its server" >&2
      exit 1
    fi
    # Signal 0 only asks whether the prefix's server is running.
    if ! "$TARVOS_WINESERVER" -k0 </dev/null >/dev/null 2>&1; then
      echo "server.sh: no wineserver is running for $prefix" >&2
      exit 1
    fi
    "$here/small-drive.sh" setup "$prefix" "$drive" || exit 1
    ;;
  stop)
    # The server first: no Wine process may still hold a file on the small drive when it goes.
    tarvos_wine_stop "$prefix"
    "$here/small-drive.sh" cleanup "$prefix" "$drive" || exit 1
    ;;
  *)
    echo "server.sh: unknown action '$action'" >&2
    usage
    ;;
esac
