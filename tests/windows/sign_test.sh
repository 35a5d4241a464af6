#!/usr/bin/env bash
# Tries the signing of scripts/package-windows.sh (its sign_file function) with a throw-away self-signed
# certificate made by openssl in a temporary folder, removed at the end: the signed copy of an exe
# verifies with osslsigncode, the key's password shows nowhere in the output, and a wrong password fails
# and leaves the file as it was. Skipped (exit 0, saying so) without osslsigncode.
# Usage: sign_test.sh [EXE]; without EXE a small Windows program is compiled with MinGW-w64 to sign.
set -euo pipefail

project=$(cd "$(dirname "$0")/../.." && pwd)

pass() { echo "ok   $*"; }
fail() {
  echo "FAIL $*" >&2
  exit 1
}

make_certificate() {
  echo "$password" >"$work/password"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Vidrella test signer" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" \
    -passout "file:$work/password" >/dev/null 2>&1
}

exe_to_sign() {
  if [ $# -gt 0 ]; then
    cp "$1" "$work/program.exe"
  else
    printf 'int main(void) { return 0; }\n' >"$work/program.c"
    x86_64-w64-mingw32-gcc -o "$work/program.exe" "$work/program.c"
  fi
}

# sign_file from the package script, in a subshell of its own (it exits on failure).
sign_with() {
  local password_file=$1 file=$2
  (
    # shellcheck source=/dev/null
    . "$project/scripts/package-windows.sh"
    export VIDRELLA_SIGN_CERT="$work/cert.pem" VIDRELLA_SIGN_KEY="$work/key.pem"
    export VIDRELLA_SIGN_PASSWORD_FILE=$password_file VIDRELLA_SIGN_TIMESTAMP_URL=
    sign_file "$file"
  )
}

verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

main() {
  if ! command -v osslsigncode >/dev/null; then
    echo "skipped: osslsigncode is not installed"
    exit 0
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/vidrella-sign-test.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  password="pw-$RANDOM$RANDOM-secret"
  make_certificate || fail "openssl could not make the throw-away certificate"
  exe_to_sign "$@" || fail "no exe to sign"

  ! verifies "$work/program.exe" || fail "the unsigned exe verifies as signed"
  pass "an unsigned exe does not verify"

  cp "$work/program.exe" "$work/signed.exe"
  sign_with "$work/password" "$work/signed.exe" >"$work/sign.log" 2>&1 || {
    cat "$work/sign.log" >&2
    fail "sign_file failed"
  }
  verifies "$work/signed.exe" || {
    cat "$work/verify.log" >&2
    fail "osslsigncode verify does not see the signature"
  }
  grep -q "Vidrella test signer" "$work/verify.log" || fail "the signature is not the test certificate's"
  pass "sign_file signs and osslsigncode verify sees the signature"
  ! grep -q "$password" "$work/sign.log" || fail "the password shows in the signing output"
  pass "the password shows nowhere in the output"

  echo "not-the-password" >"$work/wrong"
  cp "$work/program.exe" "$work/refused.exe"
  if sign_with "$work/wrong" "$work/refused.exe" >"$work/refused.log" 2>&1; then
    fail "sign_file succeeded with a wrong password"
  fi
  cmp -s "$work/program.exe" "$work/refused.exe" || fail "a failed signing changed the file"
  grep -q "signing refused.exe failed" "$work/refused.log" || fail "a failed signing does not say so"
  pass "a wrong password fails with a message and leaves the file as it was"
  echo "sign test: all checks passed"
}

main "$@"
