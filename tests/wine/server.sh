#!/usr/bin/env bash
# The test prefix's persistent wineserver and its small drive S:, for ctest's fixture: made before
# the Windows tests and taken down after them, so that no Wine process outlives a test run.
#   server.sh start|stop PREFIX SMALL_DRIVE_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/wine-env.sh"
case "$1" in
  start)
    tarvos_wine_ready "$2"
    "$here/small-drive.sh" setup "$2" "$3"
    ;;
  stop)
    "$here/small-drive.sh" cleanup "$2" "$3"
    tarvos_wine_stop "$2"
    ;;
esac
exit 0
