#!/bin/bash
# The build's Authenticode signing, with a throwaway self-signed certificate
# made here, in the build trees that reproducible.sh left in TREES_DIR:
# - without a certificate nothing is signed;
# - with one, the build signs SETUP.exe as it links it, the signature
#   verifies, and removing it gives back the unsigned build byte for byte;
# - flipping one byte of a payload breaks the signature;
# - the key's password, from a file or from the environment, and the key
#   itself never show in the build's output; a wrong password fails the build
#   and leaves no SETUP.exe behind.
#   signing.sh TREES_DIR
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: signing.sh TREES_DIR" >&2; exit 2; }
trees=$1
unsigned=$trees/a/app/SETUP.exe
tree=$trees/elsewhere/the-second-tree
exe=$tree/app/SETUP.exe
[ -f "$unsigned" ] && [ -f "$exe" ] || { echo "signing: no trees from reproducible.sh in $trees" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The size of a PE file's certificate table (its security directory).
signature_size() {
  local size
  size=$(i686-w64-mingw32-objdump -p "$1" | awk '/Security Directory/ { print $4 }')
  echo $((16#${size:-0}))
}

verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

# Links SETUP.exe anew in the tree with the given cache settings; the build's
# output, commands included, goes to $work/build.log.
relink() {
  cmake "$tree" "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; return 1; }
  rm -f "$exe"
  cmake --build "$tree" --target setup -v >"$work/build.log" 2>&1
}

# Neither the password nor a line of the key in what the build printed.
secrets_kept() {
  local log
  for log in "$work/configure.log" "$work/build.log"; do
    if grep -qF -- "$password" "$log"; then fail "$1: the password shows in $(basename "$log")"; fi
    if grep -qF -f "$work/key-lines" -- "$log"; then fail "$1: the key shows in $(basename "$log")"; fi
  done
}

# The offset in file $1 of the first 256 bytes of file $2, or -1.
offset_of() {
  od -An -v -tx1 "$1" | tr -d '\n' |
    awk -v needle="$(head -c 256 "$2" | od -An -v -tx1 | tr -d '\n')" \
      '{ at = index($0, needle); print at ? (at - 1) / 3 : -1 }'
}

flip_byte() {
  local file=$1 at=$2 byte
  byte=$(od -An -tu1 -j "$at" -N1 "$file" | tr -d ' ')
  printf "\\$(printf %03o $((byte ^ 0xff)))" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
}

#--- Nothing signed without a certificate
[ "$(signature_size "$unsigned")" = 0 ] || fail "a build without a certificate carries a signature"

#--- A throwaway publisher: code-signing certificate, key under a password
password=$(openssl rand -hex 16)
printf '%s' "$password" >"$work/pass"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Throwaway Test Publisher" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -keyout "$work/key.pem" -passout "file:$work/pass" -out "$work/cert.pem" >/dev/null 2>&1 ||
  { echo "signing: openssl cannot make a certificate" >&2; exit 1; }
grep -v -- '-----' "$work/key.pem" >"$work/key-lines"

#--- Signed by the build, the password in a file
start=$SECONDS
if relink -DYB_SIGN_CERT="$work/cert.pem" -DYB_SIGN_KEY="$work/key.pem" -DYB_SIGN_PASS_FILE="$work/pass"; then
  echo "linked and signed in $((SECONDS - start)) s: $(stat -c %s "$exe") bytes, signature $(signature_size "$exe") bytes"
  if verifies "$exe"; then
    osslsigncode remove-signature -in "$exe" -out "$work/removed.exe" >/dev/null 2>&1
    cmp -s "$work/removed.exe" "$unsigned" || fail "SETUP.exe without its signature differs from the unsigned build"

    # One byte in the middle of the EXE payload.
    payload=$tree/resources/EXE.yb
    at=$(offset_of "$exe" "$payload")
    if [ "$at" -lt 0 ]; then
      fail "the EXE payload is not in SETUP.exe"
    else
      cp "$exe" "$work/tampered.exe"
      flip_byte "$work/tampered.exe" $((at + $(stat -c %s "$payload") / 2))
      if verifies "$work/tampered.exe"; then fail "the signature still verifies with a payload byte flipped"; fi
    fi
  else
    cat "$work/verify.log"
    fail "the signed SETUP.exe does not verify"
  fi
else
  tail -n 20 "$work/build.log"
  fail "the build with a certificate failed"
fi
secrets_kept "password file"

#--- The password from the environment
if YB_SIGN_PASS=$password relink -UYB_SIGN_PASS_FILE; then
  verifies "$exe" || fail "SETUP.exe signed with the password from the environment does not verify"
else
  tail -n 20 "$work/build.log"
  fail "the build with the password in the environment failed"
fi
secrets_kept "password from the environment"

#--- A wrong password: the build fails, no SETUP.exe is left
if YB_SIGN_PASS=not-$password relink; then
  fail "the build succeeded with a wrong password"
elif [ -e "$exe" ]; then
  fail "a failed signing left $exe"
elif ! grep -q "sign: cannot sign SETUP.exe" "$work/build.log"; then
  tail -n 20 "$work/build.log"
  fail "a failed signing does not say so"
fi
secrets_kept "wrong password"

#--- No certificate again: the unsigned build comes back
if relink -DYB_SIGN_CERT= -DYB_SIGN_KEY=; then
  cmp -s "$exe" "$unsigned" || fail "SETUP.exe linked again without a certificate differs from the unsigned build"
else
  tail -n 20 "$work/build.log"
  fail "the build without a certificate failed"
fi

if [ "$failures" -eq 0 ]; then echo "signing: all checks passed"; else echo "signing: $failures failed"; fi
[ "$failures" -eq 0 ]
