#!/usr/bin/env bash
# scripts/check-symbol-versions.sh, which scripts/release.sh runs on the Linux command, on stand-in
# programs: each takes symbols from a small library whose version nodes are named like the system's
# (GLIBC_2.38, GLIBCXX_3.4.32, ...), so that every limit is tried at and just over its value on any
# machine. A program within every limit passes; one over any limit is refused, naming the version and
# the symbol.
#   symbol_versions_test.sh
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
check=$here/../../scripts/check-symbol-versions.sh
. "$here/../common/test-helpers.sh"
make_work
cd "$work" || exit 1

# One symbol per version node: at the limit, and the next version after it.
nodes=(GLIBC_2.34 GLIBC_2.38 GLIBCXX_3.4.29 GLIBCXX_3.4.30 CXXABI_1.3.9 CXXABI_1.3.10 GCC_3.0 GCC_3.3)
: >stub.map
: >stub.c
for node in "${nodes[@]}"; do
  name=stub_${node//./_}
  echo "$node { global: $name; };" >>stub.map
  echo "int $name(void) { return 0; }" >>stub.c
done
cc -shared -fPIC -Wl,--version-script=stub.map -Wl,-soname,libstub.so -o libstub.so stub.c || exit 1

# stand_in NAME NODE...: a program calling the stub symbol of each NODE.
stand_in() {
  local name=$1 node calls="" declarations=""
  shift
  for node in "$@"; do
    declarations+="int stub_${node//./_}(void); "
    calls+="stub_${node//./_}() + "
  done
  echo "$declarations int main(void) { return ${calls}0; }" >"$name.c"
  cc -o "$name" "$name.c" -L. -lstub || exit 1
}

stand_in within GLIBC_2.34 GLIBCXX_3.4.29 CXXABI_1.3.9 GCC_3.0
if "$check" within >within.out 2>&1; then
  for limit in GLIBC_2.34 GLIBCXX_3.4.29 CXXABI_1.3.9 GCC_3.0; do
    grep -qx "$limit (at most $limit)" within.out || fail "within: no line for $limit: $(cat within.out)"
  done
else
  fail "a program within every limit was refused: $(cat within.out)"
fi

for over in GLIBC_2.38 GLIBCXX_3.4.30 CXXABI_1.3.10 GCC_3.3; do
  # The other kinds at their limits, this one over.
  stand_in "over-$over" GLIBC_2.34 GLIBCXX_3.4.29 CXXABI_1.3.9 GCC_3.0 "$over"
  if "$check" "over-$over" >"over-$over.out" 2>&1; then
    fail "a program needing $over was not refused: $(cat "over-$over.out")"
  else
    grep -q "needs $over, newer than ${over%_*}_.*stub_${over//./_}" "over-$over.out" ||
      fail "the refusal of $over names neither version nor symbol: $(cat "over-$over.out")"
  fi
done

# A program of the system's own, built here: checked like the release's command, whatever the release
# (refused or not, it must be read: no usage error, no objdump failure).
"$check" /bin/true >true.out 2>&1
[ $? -le 1 ] || fail "the check could not read /bin/true: $(cat true.out)"

finish "symbol versions: refused over each limit, passed at the limits"
