#!/bin/bash
# scripts/build-setup on game files of other sizes and content than the
# samples' (made here): exit 0, the output equal to the SETUP.exe its tree
# built, a manifest that names each input with its size and SHA-256 and the
# output with its own, and a second run without -f refused with the output
# left as it was.
#
#   build-setup-run.sh SOURCE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: build-setup-run.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/files"
{ yes 'script record' || :; } | head -c 50000 >"$work/files/md_scr2.mbl"
head -c 400000 /dev/urandom >"$work/files/KALDRA_NIMWEN.EXE"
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

before=$(sha256sum <"$out")
if (cd "$work" && "$src/scripts/build-setup" files -o release.exe) >/dev/null 2>"$work/stderr"; then
  fail "a second run without -f succeeded"
fi
grep -qF "release.exe exists: give -f to replace it" "$work/stderr" || fail "no hint to -f: $(cat "$work/stderr")"
[ "$(sha256sum <"$out")" = "$before" ] || fail "the second run changed the output"
[ "$status" = 0 ] && rm -rf "$work"
exit "$status"
