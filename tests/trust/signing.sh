#!/bin/bash
# The build's Authenticode signing, with throwaway certificates made here, in
# the build trees that reproducible.sh left in TREES_DIR:
# - without a certificate nothing is signed;
# - with one, the build signs SETUP.exe once ybsetup has made it, the signature
#   verifies, and removing it gives back the unsigned build byte for byte;
#   flipping one byte of a payload breaks the signature; a signature that
#   does not verify against the trusted roots fails the build;
# - the key's password from a file or from the environment; a wrong one fails
#   the build;
# - an RFC 3161 timestamp from a timestamp authority run here on localhost:
#   it verifies against the authority's CA and keeps the signature valid
#   after the certificate has expired; an unreachable authority fails the
#   build;
# - a key on a throwaway SoftHSM token, the certificate in a file or on the
#   token, the PIN from the environment or a file; a wrong PIN fails the build;
# - a signing command of the publisher's own, given its arguments as they
#   are; a command that fails or signs nothing fails the build;
# - settings that make no way to sign, a misspelt setting and a password
#   given as a setting are refused at configure time;
# - a failed build leaves no SETUP.exe behind; the password, the PIN and the
#   key never show in the build's output, on osslsigncode's command line or
#   in a file of the build trees.
#   signing.sh TREES_DIR
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: signing.sh TREES_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
trees=$1
unsigned=$trees/a/app/SETUP.exe
tree=$trees/elsewhere/the-second-tree
exe=$tree/app/SETUP.exe
[ -f "$unsigned" ] && [ -f "$exe" ] || { echo "signing: no trees from reproducible.sh in $trees" >&2; exit 1; }

work=$(mktemp -d)
tsa_pid=""
cleanup() {
  if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null; wait "$tsa_pid" 2>/dev/null; fi
  rm -rf "$work" "$trees/softhsm"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The size of a PE file's certificate table (its security directory).
signature_size() {
  local size
  size=$(i686-w64-mingw32-objdump -p "$1" | awk '/Security Directory/ { print $4 }')
  echo $((16#${size:-0}))
}

# osslsigncode verify, trusting the throwaway publisher and timestamp
# authority; its output in $work/verify.log.
verifies() {
  osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa/ca.pem" -in "$1" "${@:2}" \
    >"$work/verify.log" 2>&1 && grep -qx 'Signature verification: ok' "$work/verify.log"
}

# Makes SETUP.exe anew in the tree with the given cache settings; the
# build's output, commands included, goes to $work/build.log.
relink() {
  cmake "$tree" "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; return 1; }
  rm -f "$exe"
  cmake --build "$tree" --target setup_app -v >"$work/build.log" 2>&1
}

# Neither a secret nor a line of the key in what the build printed or on
# osslsigncode's command line.
secrets_kept() {
  local log
  for log in "$work/configure.log" "$work/build.log" "$work/argv"; do
    if [ -e "$log" ] && grep -qF -f "$work/secrets" -- "$log"; then
      fail "$1: a secret shows in $(basename "$log")"
    fi
  done
  rm -f "$work/argv"
}

# A build that must fail with message $2, leaving no SETUP.exe; $1 names the
# case.
fails_cleanly() {
  local case=$1 message=$2
  shift 2
  if relink "$@"; then
    fail "$case: the build succeeded"
  elif [ -e "$exe" ]; then
    fail "$case: the failed signing left $exe"
  elif ! grep -qF -- "$message" "$work/build.log"; then
    tail -n 20 "$work/build.log"
    fail "$case: the build does not say \"$message\""
  fi
}

# A build that must succeed and give a SETUP.exe that verifies; $1 names the
# case.
signs() {
  local case=$1
  shift
  if ! relink "$@"; then
    tail -n 20 "$work/build.log"
    fail "$case: the build failed"
    return 1
  elif ! verifies "$exe"; then
    cat "$work/verify.log"
    fail "$case: SETUP.exe does not verify"
    return 1
  fi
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

# A TCP port of localhost that nothing listens on.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

#--- Nothing signed without a certificate
[ "$(signature_size "$unsigned")" = 0 ] || fail "a build without a certificate carries a signature"

#--- Throwaway certificates: a publisher's for code signing, its key under a
# password; a timestamp authority's, issued by a CA of its own
password=$(openssl rand -hex 16)
pin=$(openssl rand -hex 8)
saved_umask=$(umask)
umask 077
printf '%s' "$password" >"$work/pass"
printf '%s' "$pin" >"$work/pin"
"$here/test_certificates.sh" "$work" "Throwaway Test Publisher" "$work/pass" || exit 1
{ echo "$password"; echo "$pin"; grep -v -- '-----' "$work/key.pem"; } >"$work/secrets"
umask "$saved_umask"
trust=-DYB_SIGN_CAFILE="$work/roots.pem"

# osslsigncode blanks its own command line in /proc as it starts, so the
# build is given one that notes its arguments first, one a line, in
# $work/argv.
mkdir -p "$work/bin"
cat >"$work/bin/osslsigncode" <<EOF
#!/bin/bash
printf '%s\n' "\$@" >>'$work/argv'
exec '$(command -v osslsigncode)' "\$@"
EOF
chmod +x "$work/bin/osslsigncode"

#--- Signed by the build, the password in a file
start=$SECONDS
if signs "password file" -DYB_SIGN_CERT="$work/cert.pem" -DYB_SIGN_KEY="$work/key.pem" \
     -DYB_SIGN_PASS_FILE="$work/pass" "$trust" -DYB_OSSLSIGNCODE="$work/bin/osslsigncode"; then
  grep -qx sign "$work/argv" || fail "the build signs without the osslsigncode it is given"
  echo "linked and signed in $((SECONDS - start)) s: $(stat -c %s "$exe") bytes, signature $(signature_size "$exe") bytes"
  cp "$exe" "$work/untimestamped.exe"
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
fi
secrets_kept "password file"

#--- A self-signed certificate is no trusted root of the system's: the
# message names the setting that fixes it
fails_cleanly "no trusted root" "sign: SETUP.exe signed by cert.pem does not verify: self-signed certificate, not one of the system's trusted roots: give the certificates to trust in YB_SIGN_CAFILE" -UYB_SIGN_CAFILE
secrets_kept "no trusted root"
fails_cleanly "roots without the publisher's" \
  "sign: SETUP.exe signed by cert.pem does not verify against ca.pem: self-signed certificate: YB_SIGN_CAFILE (ca.pem) does not hold the root of its chain" \
  -DYB_SIGN_CAFILE="$work/tsa/ca.pem"

#--- The password from the environment
YB_SIGN_PASS=$password signs "password from the environment" -UYB_SIGN_PASS_FILE "$trust"
secrets_kept "password from the environment"

#--- A wrong password
YB_SIGN_PASS=not-$password fails_cleanly "wrong password" "sign: cannot sign SETUP.exe"
secrets_kept "wrong password"

#--- A timestamp from an authority on localhost
python3 "$here/timestamp_authority.py" "$work/tsa" 2>"$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 50); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
if [ ! -s "$work/tsa/port" ]; then
  cat "$work/tsa.log"
  fail "the timestamp authority did not start"
else
  tsa_url=http://127.0.0.1:$(cat "$work/tsa/port")
  start=$SECONDS
  if YB_SIGN_PASS=$password signs "timestamp" -DYB_SIGN_TIMESTAMP_URL="$tsa_url"; then
    echo "linked, signed and timestamped in $((SECONDS - start)) s: signature $(signature_size "$exe") bytes"
    [ -s "$work/tsa/replies" ] || fail "the timestamp authority was never asked"
    # "Timestamp time: T" (osslsigncode 2.9) or "The signature is timestamped: T" (2.5).
    grep -q -e '^[[:space:]]*Timestamp time: ' -e '^The signature is timestamped: ' "$work/verify.log" ||
      fail "the signature carries no timestamp time"
    grep -qx 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
      fail "the timestamp does not verify against its CA"
    # Another CA than the authority's: the timestamp does not verify.
    osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/cert.pem" -in "$exe" >"$work/verify.log" 2>&1
    grep -qx 'Timestamp Server Signature verification: ok' "$work/verify.log" &&
      fail "the timestamp verifies against a CA that did not issue the authority's certificate"
    # Three days on, the certificates have expired: only the timestamped
    # signature still holds.
    later=$(($(date +%s) + 3 * 86400))
    verifies "$exe" -time "$later" || fail "the timestamped signature lapses with its certificate"
    verifies "$work/untimestamped.exe" -time "$later" &&
      fail "a signature without a timestamp holds after its certificate expired (the check proves nothing)"
  fi
  secrets_kept "timestamp"
fi

#--- An unreachable timestamp authority
YB_SIGN_PASS=$password fails_cleanly "unreachable timestamp authority" "sign: cannot sign SETUP.exe with cert.pem: " \
  -DYB_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(free_port)"
# osslsigncode 2.9 says "HTTP failure: ...", 2.5 "CURL failure: ...".
grep -qE 'sign: cannot sign SETUP.exe with cert.pem: (HTTP|CURL) failure' "$work/build.log" ||
  fail "unreachable timestamp authority: the build does not name the failure to reach it"
secrets_kept "unreachable timestamp authority"

#--- A key on a PKCS#11 token: a SoftHSM token of its own in the build tree
module=""
for candidate in /usr/lib/softhsm/libsofthsm2.so /usr/lib/*-linux-gnu/softhsm/libsofthsm2.so; do
  if [ -f "$candidate" ]; then module=$candidate; break; fi
done
export SOFTHSM2_CONF=$trees/softhsm/softhsm2.conf
mkdir -p "$trees/softhsm/tokens"
printf '%s\n' "directories.tokendir = $trees/softhsm/tokens" "objectstore.backend = file" "log.level = ERROR" \
  >"$SOFTHSM2_CONF"
# The key as PKCS#8 without its password, for the token only; the PINs go to
# p11tool through its environment.
(umask 077 && openssl pkcs8 -topk8 -nocrypt -passin "file:$work/pass" -in "$work/key.pem" -out "$work/token-key.pem")
p11() { GNUTLS_PIN=$pin GNUTLS_SO_PIN=$pin$pin p11tool --provider "$module" "$@" >>"$work/p11tool.log" 2>&1; }
if [ -z "$module" ]; then
  fail "no SoftHSM module (Debian package softhsm2)"
elif ! { p11 --initialize --label yb-signing "pkcs11:model=SoftHSM%20v2" &&
         p11 --initialize-pin "pkcs11:token=yb-signing" &&
         p11 --login --write --load-privkey "$work/token-key.pem" --label publisher --id 01 "pkcs11:token=yb-signing" &&
         p11 --login --write --load-certificate "$work/cert.pem" --label publisher --id 01 "pkcs11:token=yb-signing"; }; then
  cat "$work/p11tool.log"
  fail "cannot put the key on a SoftHSM token"
else
  rm -f "$work/token-key.pem"
  token_key="pkcs11:token=yb-signing;object=publisher;type=private"
  token_cert="pkcs11:token=yb-signing;object=publisher;type=cert"
  start=$SECONDS
  YB_SIGN_PASS=$pin signs "token, certificate file, PIN from the environment" \
    -DYB_SIGN_PKCS11_MODULE="$module" -DYB_SIGN_KEY="$token_key" -DYB_SIGN_TIMESTAMP_URL= &&
    echo "linked and signed on the token in $((SECONDS - start)) s"
  secrets_kept "token, PIN from the environment"
  signs "token, certificate on the token, PIN file" -DYB_SIGN_CERT="$token_cert" -DYB_SIGN_PASS_FILE="$work/pin"
  secrets_kept "token, PIN file"
  YB_SIGN_PASS=not-$pin fails_cleanly "wrong PIN" "sign: cannot sign SETUP.exe" -UYB_SIGN_PASS_FILE
  secrets_kept "wrong PIN"
fi
cmake "$tree" -DYB_SIGN_KEY= -DYB_SIGN_CERT= -UYB_SIGN_PKCS11_MODULE >/dev/null 2>&1

#--- The publisher's own signing command
keys="$work/publisher keys"
mkdir -p "$keys"
cp "$work/cert.pem" "$work/key.pem" "$keys/"
note='$(touch '"$work"'/interpolated) `touch '"$work"'/interpolated` *'
command="$here/sign_command.sh;$work/args;$keys/cert.pem;$keys/key.pem;$note"
if YB_SIGN_PASS=$password signs "signing command" -DYB_SIGN_COMMAND="$command"; then
  printf '%s\n' "$work/args" "$keys/cert.pem" "$keys/key.pem" "$note" "$exe" >"$work/args-expected"
  cmp -s "$work/args" "$work/args-expected" ||
    fail "the signing command got other arguments: $(tr '\n' '|' <"$work/args")"
  [ -e "$work/interpolated" ] && fail "a shell interpolated the signing command's arguments"
fi
secrets_kept "signing command"
# The password from the pass file, and none in the build's environment: the
# command gets it in its own.
signs "signing command, password file" -DYB_SIGN_PASS_FILE="$work/pass"
secrets_kept "signing command, password file"
fails_cleanly "a signing command that signs nothing" "sign: SETUP.exe signed by true does not verify" \
  -DYB_SIGN_COMMAND=true
fails_cleanly "a failing signing command" "sign: false cannot sign SETUP.exe" -DYB_SIGN_COMMAND=false

#--- Settings that make no way to sign are refused as the build is configured
# Each line: what the configuration says | the settings.
none=(-DYB_SIGN_CERT= -DYB_SIGN_KEY= -DYB_SIGN_PKCS11_MODULE= -DYB_SIGN_TIMESTAMP_URL= -DYB_SIGN_COMMAND=
      -DYB_SIGN_PASS_FILE= -DYB_SIGN_CAFILE=)
uri="pkcs11:token=yb-signing;object=publisher;type=private"
while IFS='|' read -r -a setting; do
  if cmake "$tree" "${none[@]}" "${setting[@]:1}" >"$work/configure.log" 2>&1; then
    fail "configured where it should say \"${setting[0]}\""
  elif ! tr -s ' \n' ' ' <"$work/configure.log" | grep -qF -- "${setting[0]}"; then
    grep -A 3 'CMake Error' "$work/configure.log"
    fail "configuring does not say \"${setting[0]}\""
  fi
done <<EOF
Signing needs both YB_SIGN_CERT and YB_SIGN_KEY|-DYB_SIGN_CERT=$work/cert.pem
YB_SIGN_KEY: give an absolute path or a pkcs11: URI, not key.pem|-DYB_SIGN_CERT=$work/cert.pem|-DYB_SIGN_KEY=key.pem
YB_SIGN_KEY: no such file: $work/none.pem|-DYB_SIGN_CERT=$work/cert.pem|-DYB_SIGN_KEY=$work/none.pem
YB_SIGN_KEY is a pkcs11: URI: YB_SIGN_PKCS11_MODULE must name the token's library|-DYB_SIGN_CERT=$work/cert.pem|-DYB_SIGN_KEY=$uri
YB_SIGN_KEY: the URI holds the PIN|-DYB_SIGN_CERT=$work/cert.pem|-DYB_SIGN_KEY=$uri;pin-value=$pin|-DYB_SIGN_PKCS11_MODULE=$work/cert.pem
YB_SIGN_PKCS11_MODULE is set: YB_SIGN_KEY must be the key's pkcs11: URI|-DYB_SIGN_CERT=$work/cert.pem|-DYB_SIGN_KEY=$work/key.pem|-DYB_SIGN_PKCS11_MODULE=$work/cert.pem
YB_SIGN_TIMESTAMP_URL: timestamp.example.com is not an http:// or https:// URL|-DYB_SIGN_CERT=$work/cert.pem|-DYB_SIGN_KEY=$work/key.pem|-DYB_SIGN_TIMESTAMP_URL=timestamp.example.com
YB_SIGN_TIMESTAMP_URL is set, but nothing signs|-DYB_SIGN_TIMESTAMP_URL=http://127.0.0.1:1
YB_SIGN_CERT is for osslsigncode's signing; YB_SIGN_COMMAND signs by itself|-DYB_SIGN_COMMAND=true|-DYB_SIGN_CERT=$work/cert.pem
YB_SIGN_CAFILE: no such file: $work/none.pem|-DYB_SIGN_COMMAND=true|-DYB_SIGN_CAFILE=$work/none.pem
YB_SING_CERT: no such setting; did you mean YB_SIGN_CERT?|-DYB_SING_CERT=$work/cert.pem|-DYB_SIGN_KEY=$work/key.pem
YB_SIGN_PASS: a password or PIN is never a setting|-DYB_SIGN_PASS=$password
YB_SIGN_PIN: a password or PIN is never a setting|-DYB_SIGN_PIN=$pin
EOF
cmake "$tree" "${none[@]}" >/dev/null 2>&1

#--- No file of the build trees holds a secret
found=$(grep -rlF -f "$work/secrets" "$trees" 2>/dev/null | head -n 3)
[ -z "$found" ] || fail "a secret is kept in the build trees: $found"

#--- No certificate again: the unsigned build comes back
if relink -UYB_OSSLSIGNCODE; then
  cmp -s "$exe" "$unsigned" || fail "SETUP.exe linked again without a certificate differs from the unsigned build"
else
  tail -n 20 "$work/build.log"
  fail "the build without a certificate failed"
fi

if [ "$failures" -eq 0 ]; then echo "signing: all checks passed"; else echo "signing: $failures failed"; fi
[ "$failures" -eq 0 ]
