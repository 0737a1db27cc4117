#!/usr/bin/env bash
# Runs a test of the release's packages, or skips it (exit 77) where this system made no release:
# reproducible.sh left the refusal in WORK/not-released.txt (releases are built on Debian 12).
#   released.sh WORK COMMAND [ARGS...]
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: released.sh WORK COMMAND [ARGS...]" >&2; exit 2; }
work=$1
shift
if [ -f "$work/not-released.txt" ]; then
  echo "SKIPPED: no release on this system (releases are built on Debian 12); release.sh said:"
  cat "$work/not-released.txt"
  exit 77
fi
exec "$@"
