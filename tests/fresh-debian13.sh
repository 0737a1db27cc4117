#!/usr/bin/env bash
# The README's test command in a fresh Debian 13 root (Wine 10, GCC 14), as tests/fresh-root.sh runs
# it in a fresh Debian 12 root: CI runs the suite on the machine it is given, this runs it on the newer
# release. Arguments go to tests/fresh-root.sh, for example --as-user, or -- COMMAND ... instead of
# scripts/test.sh.
#   tests/fresh-debian13.sh [--as-user] [--with FILE]... [--] [COMMAND ...]
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/fresh-root.sh" --suite trixie "$@"
