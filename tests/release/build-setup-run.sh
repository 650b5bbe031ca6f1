#!/bin/bash
# scripts/build-setup on game files of other sizes and content than the
# samples' (made here): exit 0, the output equal to the SETUP.exe its tree
# built, a manifest that names each input with its size and SHA-256 and the
# output with its own, a second run without -f refused with the output
# left as it was, and a run with -f that signs and timestamps, whose manifest
# says so. Given ybsetup and a stub, built in another tree, the unsigned
# output must also be what ybsetup makes of the same files, byte for byte
# (and, given Wine and ybsetup.exe, what the Windows ybsetup makes): the
# release checks that build-setup ran include one real update under Wine by
# those very bytes.
#
#   build-setup-run.sh SOURCE_DIR WORK_DIR [YBSETUP STUB [WINE_RUN YBSETUP.exe]]
set -uo pipefail
[ $# -eq 2 ] || [ $# -eq 4 ] || [ $# -eq 6 ] ||
  { echo "usage: build-setup-run.sh SOURCE_DIR WORK_DIR [YBSETUP STUB [WINE_RUN YBSETUP.exe]]" >&2; exit 2; }
src=$1 work=$2 ybsetup=${3:-} stub=${4:-} wine_run=${5:-} wine_ybsetup=${6:-}
rm -rf "$work"
mkdir -p "$work/files"
{ yes 'script record' || :; } | head -c 50000 >"$work/files/md_scr2.mbl"
# The headers of a 32-bit x86 program ("MZ", e_lfanew 0x40, "PE\0\0", 0x14c), random bytes after them.
{ printf 'MZ%58s\x40\0\0\0PE\0\0\x4c\x01' ''; head -c 400000 /dev/urandom; } >"$work/files/KALDRA_NIMWEN.EXE"
printf 'config' >"$work/files/_config.med"
export YB_SETUP_TREE=$work/tree
status=0
fail() { echo "FAIL: $*"; status=1; }

(cd "$work" && "$src/scripts/build-setup" files -o release.exe) >"$work/manifest" 2>"$work/stderr"
code=$?
cat "$work/manifest" "$work/stderr"
[ "$code" = 0 ] || fail "build-setup exited with $code"
out=$work/release.exe
cmp -s "$out" "$YB_SETUP_TREE/app/SETUP.exe" || fail "$out is not the SETUP.exe that was built"
for f in md_scr2.mbl KALDRA_NIMWEN.EXE _config.med; do
  grep -qxF "input      $work/files/$f" "$work/manifest" || fail "the manifest does not name $f"
  grep -qF "$(stat -c %s "$work/files/$f") bytes, sha256 $(sha256sum <"$work/files/$f" | cut -d' ' -f1)" \
    "$work/manifest" || fail "the manifest lacks $f's size and SHA-256"
done
grep -qxF "sha256     $(sha256sum <"$out" | cut -d' ' -f1)" "$work/manifest" || fail "the manifest lacks the output's SHA-256"
grep -qxF "signed     no" "$work/manifest" || fail "the manifest does not say the output is unsigned"
# Read by pefile as well (tests/support/check_pe.py), with the payloads the tree packed.
check_pe=$src/tests/support/check_pe.py
"$check_pe" setup --stub "$YB_SETUP_TREE/app/setup-stub.exe" --game "$work/files" --payloads "$YB_SETUP_TREE/resources" \
  "$out" || fail "pefile finds $out faulty"

# The same bytes by every way of making SETUP.exe.
if [ -n "$ybsetup" ]; then
  legs=("$out" "$YB_SETUP_TREE/app/SETUP.exe" "$work/ybsetup.exe")
  (cd "$work" && "$ybsetup" files --stub "$stub" -o ybsetup.exe -q) || fail "ybsetup failed"
  if [ -n "$wine_ybsetup" ]; then
    windows_path() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
    "$wine_run" "$wine_ybsetup" "$(windows_path "$work/files")" --stub "$(windows_path "$stub")" \
      -o "$(windows_path "$work/ybsetup-wine.exe")" -q || fail "ybsetup.exe under Wine failed"
    legs+=("$work/ybsetup-wine.exe")
  fi
  "$src/tests/release/same-setup.sh" "${legs[@]}" || fail "the ways of making SETUP.exe disagree"
  "$check_pe" setup --stub "$stub" --game "$work/files" --payloads "$YB_SETUP_TREE/resources" "${legs[@]:2}" ||
    fail "pefile finds ybsetup's output faulty"
fi

before=$(sha256sum <"$out")
if (cd "$work" && "$src/scripts/build-setup" files -o release.exe) >/dev/null 2>"$work/stderr"; then
  fail "a second run without -f succeeded"
fi
grep -qF "release.exe exists: give -f to replace it" "$work/stderr" || fail "no hint to -f: $(cat "$work/stderr")"
[ "$(sha256sum <"$out")" = "$before" ] || fail "the second run changed the output"
#--- Signed and timestamped: a throwaway publisher certificate and a
# timestamp authority on localhost (the signing test's), then -f over the
# first output.
tsa=$work/tsa
"$src/tests/trust/test_certificates.sh" "$work" "Throwaway Release Publisher" || fail "no certificates to sign with"
python3 "$src/tests/trust/timestamp_authority.py" "$tsa" 2>"$work/tsa.log" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$tsa/port" ] && break; sleep 0.1; done
if [ ! -s "$tsa/port" ]; then
  fail "the timestamp authority did not start: $(cat "$work/tsa.log")"
else
  (cd "$work" && "$src/scripts/build-setup" files -o release.exe -f \
     -DYB_SIGN_CERT="$work/cert.pem" -DYB_SIGN_KEY="$work/key.pem" -DYB_SIGN_CAFILE="$work/roots.pem" \
     -DYB_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$tsa/port")") >"$work/manifest" 2>"$work/stderr"
  code=$?
  cat "$work/manifest" "$work/stderr"
  [ "$code" = 0 ] || fail "the signed build-setup exited with $code"
  grep -qx "signed     yes, by .*Throwaway Release Publisher.* (verified against $work/roots.pem)" "$work/manifest" ||
    fail "the manifest does not name the signer"
  grep -qx "timestamp  yes (.*)" "$work/manifest" || fail "the manifest does not say the output is timestamped"
  grep -qxF "sha256     $(sha256sum <"$out" | cut -d' ' -f1)" "$work/manifest" ||
    fail "the manifest lacks the signed output's SHA-256"
  osslsigncode verify -CAfile "$work/roots.pem" -TSA-CAfile "$work/roots.pem" -in "$out" >"$work/verify" 2>&1
  grep -qx 'Timestamp Server Signature verification: ok' "$work/verify" || fail "$out's timestamp does not verify"
  "$check_pe" setup --stub "$YB_SETUP_TREE/app/setup-stub.exe" --game "$work/files" \
    --payloads "$YB_SETUP_TREE/resources" "$out" || fail "pefile finds the signed $out faulty"
fi

[ "$status" = 0 ] && rm -rf "$work"
exit "$status"
