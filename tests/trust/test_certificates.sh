#!/bin/bash
# Throwaway certificates for the signing tests:
#
#   test_certificates.sh DIR SUBJECT [PASS_FILE]
#
# DIR/cert.pem and DIR/key.pem: a self-signed code-signing certificate of
# SUBJECT (a common name) and its key, under the password in PASS_FILE when
# one is given; DIR/tsa/: a timestamp authority's certificate (extended key
# usage timeStamping) and key, tsa.pem and tsa.key, issued by a CA of its own,
# ca.pem, as timestamp_authority.py takes them; DIR/roots.pem: what a build
# that signs with them trusts, the publisher's certificate and the timestamp
# CA. All valid for two days. Says what went wrong and exits 1 on failure.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: test_certificates.sh DIR SUBJECT [PASS_FILE]" >&2; exit 2; }
dir=$1 subject=$2 passfile=${3:-}
mkdir -p "$dir/tsa"
key_protection=(-noenc)
[ -z "$passfile" ] || key_protection=(-passout "file:$passfile")
( openssl req -x509 -newkey rsa:2048 "${key_protection[@]}" -sha256 -days 2 -subj "/CN=$subject" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -addext "basicConstraints=critical,CA:FALSE" -keyout "$dir/key.pem" -out "$dir/cert.pem" &&
  openssl req -x509 -newkey rsa:2048 -noenc -sha256 -days 2 -subj "/CN=Throwaway Timestamp CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$dir/tsa/ca.key" -out "$dir/tsa/ca.pem" &&
  openssl req -new -newkey rsa:2048 -noenc -subj "/CN=Throwaway Timestamp Authority" \
    -keyout "$dir/tsa/tsa.key" -out "$dir/tsa/tsa.csr" &&
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=critical,timeStamping" >"$dir/tsa/tsa.ext" &&
  openssl x509 -req -in "$dir/tsa/tsa.csr" -CA "$dir/tsa/ca.pem" -CAkey "$dir/tsa/ca.key" \
    -set_serial 1 -days 2 -sha256 -extfile "$dir/tsa/tsa.ext" -out "$dir/tsa/tsa.pem"
) >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log" >&2; echo "openssl cannot make the certificates" >&2; exit 1; }
cat "$dir/cert.pem" "$dir/tsa/ca.pem" >"$dir/roots.pem"
