#!/usr/bin/env bash
# An Authenticode signature on a made launcher: signed with a certificate made here (osslsigncode),
# the launcher still runs under Wine and unpacks its application, `list` still reads its container,
# and the signature verifies with that certificate as the trusted root.
#   signing_test.sh COMMAND LAUNCHER APP_DIR WINE_RUN WINE_PREFIX
set -uo pipefail
command=$1 launcher=$2 app=$3 wine_run=$4 prefix=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/test-helpers.sh"
make_work

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Tarvos Onefile Test Signing" \
  -addext "keyUsage=critical,digitalSignature,keyCertSign" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 ||
  { cat "$work/openssl.log"; echo "cannot make a certificate"; exit 1; }
mkdir "$work/run"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "Tarvos test" \
  -in "$launcher" -out "$work/run/signed.exe" >"$work/sign.log" 2>&1 ||
  { cat "$work/sign.log"; echo "cannot sign the launcher"; exit 1; }

# The signature goes behind the last section, so the launcher's own bytes stay as they were (but
# for the certificate table's entry and the checksum in the headers).
unsigned_size=$(stat -c %s "$launcher")
[ "$(stat -c %s "$work/run/signed.exe")" -gt "$unsigned_size" ] || fail "the signed launcher is not larger"
cmp -s <(tail -c +513 "$launcher") <(head -c "$unsigned_size" "$work/run/signed.exe" | tail -c +513) ||
  fail "signing changed the launcher's sections"

osslsigncode verify -CAfile "$work/cert.pem" -in "$work/run/signed.exe" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "the signature does not verify"; }
grep -q "Signature verification: ok" "$work/verify.log" || { cat "$work/verify.log"; fail "no verified signature"; }

# `list` reads the same entries as from the unsigned launcher.
"$command" list "$launcher" > "$work/unsigned.list" || fail "list of the unsigned launcher"
"$command" list "$work/run/signed.exe" > "$work/signed.list" || fail "list of the signed launcher"
diff <(grep -v "$launcher" "$work/unsigned.list") <(grep -v "$work/run/signed.exe" "$work/signed.list") >/dev/null ||
  fail "list reads other entries from the signed launcher"

# It runs: unpacks beside itself and exits with its application's status.
TEST_CHILD_EXIT=23 "$wine_run" --prefix "$prefix" "$work/run/signed.exe" >/dev/null 2>&1
status=$?
[ "$status" -eq 23 ] || fail "the signed launcher exited with $status, not its application's 23"
diff -r "$app" "$work/run/unpacked" >/dev/null || fail "the signed launcher unpacked something else"

finish "signing checks passed"
