#!/usr/bin/env bash
# Refuses a Linux program that asks its system for symbol versions newer than the oldest system the
# releases promise to run on has (the user guide's "Which Linux systems"): the C library 2.34, the C++
# library of GCC 11 and libgcc_s as every system since has them. A build on a newer release may pick
# up newer versions (Debian 13's C library redirects strtol and its kind to __isoc23_*@GLIBC_2.38, its
# GCC 14 has GLIBCXX_3.4.32), so releases are built on Debian 12.
#   scripts/check-symbol-versions.sh PROGRAM
# Prints the newest version of each kind; exits 1, naming the versions and symbols over the limit.
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/check-symbol-versions.sh PROGRAM" >&2; exit 2; }
program=$1
limits=(GLIBC_2.34 GLIBCXX_3.4.29 CXXABI_1.3.9 GCC_3.0)
symbols=$(objdump -T "$program" 2>&1) || { echo "$program: objdump -T failed: $symbols" >&2; exit 2; }
# "(VERSION) symbol" for every symbol the program takes from a library with a version.
needs=$(awk '$3 == "*UND*" && match($0, /\([A-Z]+_[0-9.]+\)/) {
  print substr($0, RSTART + 1, RLENGTH - 2), $NF }' <<<"$symbols")
status=0
for limit in "${limits[@]}"; do
  kind=${limit%_*}
  over=$(awk -v kind="$kind" -v limit="${limit#*_}" '
    function newer(a, b,   x, y, n, i) { # version a later than b, number by number
      n = split(a, x, "."); split(b, y, ".")
      for (i = 1; i <= n || i in y; i++) if (x[i] + 0 != y[i] + 0) return x[i] + 0 > y[i] + 0
      return 0 }
    { split($1, v, "_") } v[1] == kind && newer(v[2], limit) { print $1 " " $2 }' <<<"$needs" | sort -V -u)
  newest=$(awk -v kind="$kind" '{ split($1, v, "_") } v[1] == kind { print $1 }' <<<"$needs" | sort -V | tail -n 1)
  if [ -n "$over" ]; then
    echo "$program needs $(tail -n 1 <<<"$over" | cut -d' ' -f1), newer than $limit, for: $(cut -d' ' -f2 <<<"$over" | sort -u | paste -sd' ')" >&2
    status=1
  else
    echo "${newest:-no $kind} (at most $limit)"
  fi
done
exit $status
