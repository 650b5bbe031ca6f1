#!/bin/bash
# ybdigest, which records the SHA-256 resource beside each payload: the
# digest of the file, and nothing at all when the payload does not unpack
# to that file.
# Usage: test_ybdigest.sh YBDIGEST YBPACK
set -u

YBDIGEST=$(realpath "$1")
YBPACK=$(realpath "$2")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

head -c 300000 /dev/urandom >data
{ cat data; cat data; } >twice
"$YBPACK" -q data -o data.yb && "$YBPACK" -q twice -o twice.yb || { echo "FAIL: ybpack" >&2; exit 1; }

# 32 raw bytes, the file's SHA-256.
"$YBDIGEST" data data.yb -o data.sha256 2>err || fail "exit $?: $(cat err)"
[ "$(od -An -tx1 -v data.sha256 | tr -d ' \n')" = "$(sha256sum data | cut -d' ' -f1)" ] ||
    fail "the digest is not the SHA-256 of the file"

# A payload of another file, a payload cut short: one line, no output.
head -c 5000 data.yb >cut.yb
for payload in twice.yb cut.yb; do
    "$YBDIGEST" data "$payload" -o out.sha256 2>err
    status=$?
    [ "$status" -eq 1 ] || fail "$payload: exit $status, expected 1"
    [ "$(wc -l <err)" -eq 1 ] && grep -q "^ybdigest: $payload: " err || fail "$payload: stderr: $(cat err)"
    [ ! -e out.sha256 ] || fail "$payload: an output was written"
done
stray=$(ls -A | grep -E '\.sha256\.')
[ -z "$stray" ] || fail "temporary files left behind: $stray"

[ "$failures" -eq 0 ] || exit 1
echo "ybdigest: all checks passed"
