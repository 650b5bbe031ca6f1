#!/bin/bash
# scripts/build-setup on game files of other sizes and content than the
# samples' (made here): exit 0, the output equal to the SETUP.exe its tree
# built, a manifest that names each input with its size and SHA-256 and the
# output with its own, a second run without -f refused with the output
# left as it was, and a run with -f that signs and timestamps, whose manifest
# says so. One run at a time in a tree: a run on other game files started
# while the first works is refused at once with one line (or, with -w, once
# its wait is over), and a run that waits for the lock goes on once it is
# free. The signing password, given in the environment, reaches no program
# but the signer: the ctest, Wine, wineserver and Xvfb on PATH note their
# environment, and /proc is watched for it throughout the run; a
# self-signed certificate without YB_SIGN_CAFILE fails with one line that
# names it. Given ybsetup and a stub, built in another tree, the unsigned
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
failures=0
fail() { echo "FAIL: $*"; status=1; failures=$((failures + 1)); }

#--- Two runs at once in one tree: the second, on other files, is refused
(cd "$work" && exec "$src/scripts/build-setup" files -o release.exe) >"$work/manifest" 2>"$work/stderr" &
first=$!
for _ in $(seq 600); do grep -q '^=== configuring' "$work/manifest" && break; kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
mkdir -p "$work/files-b"
cp "$work/files/md_scr2.mbl" "$work/files/KALDRA_NIMWEN.EXE" "$work/files-b/"
printf 'the other config' >"$work/files-b/_config.med"
# name | extra arguments | its one line
while IFS='|' read -r name extra expected; do
  read -r -a words <<<"$extra"
  failed=$failures
  (cd "$work" && "$src/scripts/build-setup" files-b -o release-b.exe "${words[@]}") >"$work/b.out" 2>"$work/b.err"
  code=$?
  kill -0 "$first" 2>/dev/null || fail "$name: returned only once the first run had ended"
  [ "$code" = 1 ] || fail "$name: exit code $code, not 1"
  [ "$(grep -c . "$work/b.err")" = 1 ] && grep -qF "$expected" "$work/b.err" ||
    fail "$name: not the one line \"$expected\": $(cat "$work/b.err")"
  [ ! -e "$work/release-b.exe" ] || fail "$name: made release-b.exe"
  [ "$failures" != "$failed" ] || echo "ok   $name: $(cat "$work/b.err")"
done <<EOF
a second run at once||build-setup: another build-setup is using $YB_SETUP_TREE (pid $first since
a second run that waits 2 s|-w 2|build-setup: another build-setup still uses $YB_SETUP_TREE (pid $first since
EOF
wait "$first"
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
#--- Signed and timestamped: a throwaway publisher certificate, its key
# under a password, and a timestamp authority on localhost (the signing
# test's), then -f over the first output.
tsa=$work/tsa
password=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
(umask 077 && printf '%s' "$password" >"$work/pass")
"$src/tests/trust/test_certificates.sh" "$work" "Throwaway Release Publisher" "$work/pass" ||
  fail "no certificates to sign with"

# Programs that note whether the password is in their environment, one line
# each in $work/probes, then run the real one.
mkdir -p "$work/probe-bin"
for program in ctest wine wineserver Xvfb; do
  real=$(command -v "$program") || continue
  cat >"$work/probe-bin/$program" <<EOF
#!/bin/bash
if grep -qaF -f '$work/pass' /proc/\$\$/environ; then echo "$program has the password" >>'$work/probes'
else echo "$program without it" >>'$work/probes'; fi
exec '$real' "\$@"
EOF
  chmod +x "$work/probe-bin/$program"
done
# Every process of this machine whose environment holds the password, but
# build-setup itself and its forks, noted every 0.2 s until $work/watched
# appears.
watch_environments() {
  while [ ! -e "$work/watched" ]; do
    grep -laF -f "$work/pass" /proc/[0-9]*/environ 2>/dev/null | while read -r environ; do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      # Its command line, then its environment once more: a fork of
      # build-setup caught before it became another program is passed over.
      line=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | head -c 160)
      case $line in *scripts/build-setup*) continue ;; esac
      ! grep -qaF -f "$work/pass" "$environ" 2>/dev/null || echo "$pid $line"
    done
    sleep 0.2
  done >"$work/environments"
}

# The lock held for a moment by another: this run waits for it.
flock "$YB_SETUP_TREE.lock" -c "touch '$work/held'; sleep 3" &
holder=$!
for _ in $(seq 50); do [ -e "$work/held" ] && break; sleep 0.1; done
python3 "$src/tests/trust/timestamp_authority.py" "$tsa" 2>"$work/tsa.log" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$tsa/port" ] && break; sleep 0.1; done
if [ ! -s "$tsa/port" ]; then
  fail "the timestamp authority did not start: $(cat "$work/tsa.log")"
else
  watch_environments &
  watcher=$!
  mkdir -p "$work/tmp"
  (cd "$work" && YB_SIGN_PASS=$password PATH=$work/probe-bin:$PATH TMPDIR=$work/tmp XDG_RUNTIME_DIR= \
     "$src/scripts/build-setup" files -o release.exe -f -w 120 \
     -DYB_SIGN_CERT="$work/cert.pem" -DYB_SIGN_KEY="$work/key.pem" -DYB_SIGN_CAFILE="$work/roots.pem" \
     -DYB_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$tsa/port")") >"$work/manifest" 2>"$work/stderr"
  code=$?
  touch "$work/watched"
  wait "$watcher"
  wait "$holder"
  cat "$work/manifest" "$work/stderr"
  [ "$code" = 0 ] || fail "the signed build-setup exited with $code"
  grep -qx "=== waiting up to 120 s for another build-setup using $YB_SETUP_TREE" "$work/manifest" ||
    fail "the signed run did not wait for the lock"
  # The signer had the password (the key is under it); no other program did.
  failed=$failures
  for program in ctest wine; do
    grep -qx "$program without it" "$work/probes" 2>/dev/null || fail "no $program ran without the password"
  done
  if grep -q 'has the password' "$work/probes" 2>/dev/null || [ -s "$work/environments" ]; then
    fail "the password is in the environment of other programs than the signer:" \
      "$(grep 'has the password' "$work/probes" | sort | uniq -c | tr '\n' ';') $(cut -c1-100 "$work/environments" | sort -u -k2 | head -n 20 | tr '\n' ';')"
  elif [ "$failures" = "$failed" ]; then
    echo "ok   the password in no environment but build-setup's: $(sort "$work/probes" | uniq -c | tr -s ' \n' ' ')"
  fi
  ! ls -A "$work/tmp" | grep -q '^build-setup' || fail "the signed run left its pass file's folder in its TMPDIR"
  ! grep -rqF -f "$work/pass" "$YB_SETUP_TREE" "$YB_SETUP_TREE.log" || fail "the password is kept in the tree or its log"
  grep -qx "signed     yes, by .*Throwaway Release Publisher.* (verified against $work/roots.pem)" "$work/manifest" ||
    fail "the manifest does not name the signer"
  grep -qx "timestamp  yes (.*)" "$work/manifest" || fail "the manifest does not say the output is timestamped"
  grep -qxF "sha256     $(sha256sum <"$out" | cut -d' ' -f1)" "$work/manifest" ||
    fail "the manifest lacks the signed output's SHA-256"
  osslsigncode verify -CAfile "$work/roots.pem" -TSA-CAfile "$work/roots.pem" -in "$out" >"$work/verify" 2>&1
  grep -qx 'Timestamp Server Signature verification: ok' "$work/verify" || fail "$out's timestamp does not verify"
  "$check_pe" setup --stub "$YB_SETUP_TREE/app/setup-stub.exe" --game "$work/files" \
    --payloads "$YB_SETUP_TREE/resources" "$out" || fail "pefile finds the signed $out faulty"

  # A self-signed certificate that nothing trusts: one line that names the fix.
  (cd "$work" && YB_SIGN_PASS=$password "$src/scripts/build-setup" files -o untrusted.exe \
     -DYB_SIGN_CERT="$work/cert.pem" -DYB_SIGN_KEY="$work/key.pem") >/dev/null 2>"$work/stderr"
  code=$?
  failed=$failures
  expected="build-setup: sign: SETUP.exe signed by cert.pem does not verify: self-signed certificate, not one of the system's trusted roots: give the certificates to trust in YB_SIGN_CAFILE"
  [ "$code" = 1 ] || fail "the untrusted signing exited with $code"
  [ "$(grep -c . "$work/stderr")" = 1 ] && grep -qF "$expected" "$work/stderr" ||
    fail "the untrusted signing does not say \"$expected\" on one line: $(cat "$work/stderr")"
  [ ! -e "$work/untrusted.exe" ] || fail "the untrusted signing made untrusted.exe"
  [ "$failures" != "$failed" ] || echo "ok   self-signed without YB_SIGN_CAFILE: $(cat "$work/stderr")"
fi

[ "$status" = 0 ] && rm -rf "$work"
exit "$status"
