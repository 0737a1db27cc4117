#!/usr/bin/env bash
# Set-up, then builds everything: the host tools (packer, icon maker, native tests) and the Windows
# build (launcher core, example, Windows tests). Quick when nothing changed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
cmake --preset host >/dev/null
cmake --build --preset host
cmake --preset windows >/dev/null
cmake --build --preset windows
# The package that the tarvos-onefile command and users' own projects (find_package) build launchers with.
cmake --install build/host --prefix build/install >/dev/null
cmake --install build/windows --prefix build/install >/dev/null
