#!/bin/bash
# The ybpack command line: round trips through files, stdin and stdout, the
# refusals, and the checks on broken payloads; with YBSAMPLES, also the
# sample game files as the Windows build makes and packs them.
# Usage: test_ybpack.sh YBPACK [YBSAMPLES]
set -u

YBPACK=$(realpath "$1")
YBSAMPLES=${2:+$(realpath "$2")}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM
cd "$WORK" || exit 1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run EXPECTED_STATUS CMD...: runs CMD with stdout in out, stderr in err.
run() {
    local want=$1
    shift
    "$@" >out 2>err </dev/null
    local got=$?
    [ "$got" -eq "$want" ] || fail "exit $got, expected $want: $* ($(cat err))"
}

# The failure is reported as exactly one line naming the file.
one_error_line() {
    local name=$1
    [ "$(wc -l <err)" -eq 1 ] || fail "expected one stderr line for $name, got: $(cat err)"
    grep -q "^ybpack: $name: " err || fail "stderr does not name $name: $(cat err)"
}

no_leftovers() {
    local stray
    stray=$(ls -A | grep -E '^\..*\.[A-Za-z0-9]{6}$')
    [ -z "$stray" ] || fail "temporary files left behind: $stray"
}

# Inputs: text-like, binary with runs, and empty.
for i in $(seq 1 400); do echo "line $i: the quick brown fox $((i % 7)) jumps over the lazy dog"; done >text
{ head -c 5000 /dev/zero; seq 1 3000; head -c 3000 /dev/zero | tr '\0' 'A'; } >binary
: >empty

#--- Round trips through files, at the level extremes and the default
for level in -1 "" -9; do
    for f in text binary empty; do
        rm -f "$f.yb"
        run 0 "$YBPACK" -q $level "$f"
        [ -f "$f.yb" ] || fail "$f.yb not written ($level)"
        [ -f "$f" ] || fail "input $f removed"
        cp "$f" "$f.orig"
        rm "$f"
        run 0 "$YBPACK" -q -d "$f.yb"
        cmp -s "$f" "$f.orig" || fail "$f differs after a round trip ($level)"
        rm "$f.orig"
    done
done
[ "$(head -c 4 text.yb | od -An -tx1 | tr -d ' ')" = "59428303" ] || fail "header does not start with YB 83 03"

#--- An existing output is kept unless -f
cp text text.orig
cp text.yb text.yb.good
printf 'other' >text.yb
run 1 "$YBPACK" -q text
one_error_line text
[ "$(cat text.yb)" = other ] || fail "existing output changed without -f"
run 0 "$YBPACK" -q -f -9 text
cmp -s text.yb text.yb.good || fail "-f did not overwrite"
printf 'other' >text
run 1 "$YBPACK" -q -d text.yb
one_error_line text.yb
[ "$(cat text)" = other ] || fail "existing unpacked output changed without -f"
run 0 "$YBPACK" -qdf text.yb
cmp -s text text.orig || fail "unpacking with -f did not overwrite"
no_leftovers

#--- -c and -o
run 0 "$YBPACK" -q -f text
run 0 "$YBPACK" -c text
cmp -s out text.yb || fail "-c output differs from the file output"
run 0 "$YBPACK" -q text -o named.yb -f
cmp -s named.yb text.yb || fail "-o output differs"
run 0 "$YBPACK" -q -d named.yb -o named.out
cmp -s named.out text || fail "-d -o output differs"
run 1 "$YBPACK" -q text binary -o both.yb
[ ! -e both.yb ] || fail "-o with two inputs wrote something"

#--- stdin and stdout
"$YBPACK" <text >piped.yb 2>err || fail "packing stdin failed: $(cat err)"
[ ! -s err ] || fail "a pipe printed a summary: $(cat err)"
cmp -s piped.yb text.yb || fail "stdin packing differs from the file output"
"$YBPACK" -d <piped.yb 2>err | cmp -s - text || fail "unpacking stdin to stdout differs"
"$YBPACK" - <text | "$YBPACK" -d - | cmp -s - text || fail "\"-\" as a file name"

#--- Several files
run 0 "$YBPACK" -qf text binary
[ -f text.yb ] && [ -f binary.yb ] || fail "several inputs"

#--- -t and -l on good payloads
run 0 "$YBPACK" -t text.yb binary.yb empty.yb
[ ! -s out ] || fail "-t wrote to stdout"
run 0 "$YBPACK" -l text.yb
grep -q 'packed' out && grep -q 'unpacked' out || fail "-l has no header line: $(cat out)"
size=$(wc -c <text)
packed=$(($(wc -c <text.yb) - 16))
grep -Eq "^YB +83 03 +$packed +$size +0 +[0-9.]+ +text.yb$" out || fail "-l fields wrong: $(cat out)"

#--- Broken payloads: exit 1, one line, nothing written, nothing left over
bytes() { printf "$1"; }
head -c 40 text.yb >truncated.yb
{ cat text.yb; printf 'xyz'; } >trailing.yb
{ printf 'ZZ'; tail -c +3 text.yb; } >badmagic.yb
# A match of distance 1 before any byte exists.
bytes 'YB\x83\x03\x02\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x80\x00' >before.yb
# One literal and a match that runs 2 bytes past the declared length of 3.
bytes 'YB\x83\x03\x03\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x40a\x02' >overlong.yb
# Seven bytes declared, but the stream carries a byte nothing uses.
bytes 'YB\x83\x03\x06\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x10abc\x0a\x00' >unused.yb
bytes 'YB\x83' >short.yb
for f in truncated trailing badmagic before overlong unused short; do
    run 1 "$YBPACK" -t "$f.yb"
    one_error_line "$f.yb"
    run 1 "$YBPACK" -q -d "$f.yb"
    one_error_line "$f.yb"
    [ ! -e "$f" ] || fail "-d of $f.yb left an output file"
    # Checked whole before anything reaches stdout, from a file and from a pipe.
    run 1 "$YBPACK" -d -c "$f.yb"
    [ ! -s out ] || fail "-d -c of $f.yb wrote to stdout"
    "$YBPACK" -d <"$f.yb" >out 2>err && fail "-d of $f.yb from stdin succeeded"
    [ ! -s out ] || fail "-d of $f.yb from stdin wrote to stdout"
done
no_leftovers
run 1 "$YBPACK" -t text.yb truncated.yb
one_error_line truncated.yb
# The decoder's own example payload is fine.
bytes 'YB\x83\x03\x05\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x10abc\x0a' >example.yb
run 0 "$YBPACK" -d -c example.yb
[ "$(cat out)" = abcabca ] || fail "worked example unpacked to '$(cat out)'"

#--- Refusals
run 1 "$YBPACK" -d text
one_error_line text
run 1 "$YBPACK" -q missing-file
one_error_line missing-file
run 1 "$YBPACK" -x text
[ "$(wc -l <err)" -eq 1 ] || fail "an unknown option gave more than one line"
run 1 "$YBPACK" -q -f text -o text
one_error_line text
cmp -s text text.orig || fail "packing onto the input changed it"
run 0 "$YBPACK" -h
grep -q -- '-d' out || fail "-h shows no options"
run 0 "$YBPACK" -V
grep -q '^ybpack ' out || fail "-V shows no version"

#--- Benchmark mode checks its own round trip
run 0 "$YBPACK" -b1 -e2 -i1 binary
[ "$(grep -c 'MB/s' out)" -eq 2 ] || fail "-b1 -e2 did not report two levels: $(cat out)"

#--- The sample game files, made and packed as the Windows build does
if [ -n "$YBSAMPLES" ]; then
    run 0 "$YBSAMPLES" game
    run 0 "$YBSAMPLES" game2
    for f in md_scr2.mbl:13579 KALDRA_NIMWEN.EXE:3108352 _config.med:2048; do
        name=${f%%:*}
        [ "$(wc -c <"game/$name")" -eq "${f##*:}" ] || fail "$name is not ${f##*:} bytes"
        cmp -s "game/$name" "game2/$name" || fail "$name differs between two runs"
        run 0 "$YBPACK" -q -f -9 "game/$name" -o "$name.yb"
        run 0 "$YBPACK" -q -d -c "$name.yb"
        cmp -s out "game/$name" || fail "$name does not round-trip"
    done
    [ "$(head -c 2 game/KALDRA_NIMWEN.EXE)" = MZ ] || fail "the program has no MZ header"
fi

no_leftovers
if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "all ybpack command-line checks passed"
