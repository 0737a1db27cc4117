#!/usr/bin/env bash
# The fuzz part of the test suite: builds the fuzz tree (build.sh), then replays the seeds and the
# regressions with their expected outcomes and runs a short fuzz session, all through ctest.
# Extra arguments go to ctest.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
"$here/build.sh"
ctest --test-dir "${TARVOS_FUZZ_BUILD_DIR:-$root/build/fuzz}" -L fuzz --output-on-failure "$@"
