#!/bin/bash
# The build's tools (ybdigest, ybflip, ybicon, ybsamples) on bad arguments
# and bad inputs: each says so in one line, "TOOL: fault", exits with 1,
# leaves an existing output as it was and no temporary file behind; a good
# run replaces the output in one step.
# Usage: test_tools.sh BINDIR (the folder with ybpack, ybdigest, ...)
set -u

BIN=$(realpath "$1")
YBPACK=$BIN/ybpack
# shellcheck source=ybpack_test_lib.sh
source "$(dirname "$0")/ybpack_test_lib.sh"

# Fixtures: a payload, one with only matches behind its first bytes, an icon
# picture with a bad palette line, a file where a folder should be.
head -c 50000 /dev/urandom >data
"$YBPACK" -q data -o data.yb || { echo "FAIL: ybpack" >&2; exit 1; }
head -c 200000 /dev/zero >zeros
"$YBPACK" -q zeros -o zeros.yb || { echo "FAIL: ybpack" >&2; exit 1; }
printf 'palette\nK 2020\n' >bad-art.txt
: >plain-file

# Each case: the output it must not touch (or -), the line's start after
# "TOOL: " (or -), then the command.
cases=(
    "- usage: |ybdigest"
    "out missing: |ybdigest missing data.yb -o out"
    "out data.yb: |ybdigest zeros data.yb -o out"
    "- usage: |ybflip data.yb"
    "out missing: |ybflip missing out"
    "out zeros.yb: |ybflip zeros.yb out"
    "- usage: |ybicon bad-art.txt"
    "out bad-art.txt:2: |ybicon bad-art.txt out"
    "- usage: |ybsamples"
    "- usage: |ybsamples --help"
    "out not a byte count: 12x|ybsamples --incompressible 12x out out.yb"
    "- plain-file/game: |ybsamples plain-file/game"
)
for row in "${cases[@]}"; do
    expected=${row%%|*}
    command=${row#*|}
    kept=${expected%% *}
    start=${expected#* }
    start=${start% }
    tool=${command%% *}
    [ "$kept" = - ] || echo "old output" >"$kept"
    # shellcheck disable=SC2086  # the command's words
    (cd "$WORK" && "$BIN/"$command) >stdout 2>err </dev/null
    status=$?
    [ "$status" -eq 1 ] || fail "$command: exit $status, expected 1"
    [ "$(wc -l <err)" -eq 1 ] || fail "$command: expected one line on stderr, got: $(cat err)"
    [ "$start" = - ] || grep -q "^$tool: $start" err || fail "$command: stderr is not '$tool: $start...': $(cat err)"
    [ "$kept" = - ] || [ "$(cat "$kept")" = "old output" ] || fail "$command: the existing output was changed"
    rm -f out out.yb
done

# The texts follow the locale.
LANG=ja_JP.UTF-8 "$BIN/ybflip" 2>err
grep -q "^ybflip: 使い方: " err || fail "no Japanese usage line under ja_JP: $(cat err)"

# A good run replaces an existing output in one step: a symbolic link
# itself, never its target.
echo "old output" >flipped.yb
ln -s flipped.yb link.yb
"$BIN/ybflip" data.yb link.yb 2>err || fail "ybflip: $(cat err)"
[ ! -L link.yb ] || fail "the symbolic link was kept: the output went through it"
echo "old output" | cmp -s - flipped.yb || fail "the link's target was written"
[ "$(wc -c <link.yb)" -eq "$(wc -c <data.yb)" ] && ! cmp -s link.yb data.yb ||
    fail "the flipped payload is not the payload with one byte changed"
"$BIN/ybdigest" data data.yb -o flipped.yb 2>err || fail "ybdigest: $(cat err)"
[ "$(wc -c <flipped.yb)" -eq 32 ] || fail "the digest did not replace the existing file"

# The sample program and an incompressible file pass the game files' check
# of the program: "MZ", and "PE\0\0" with machine 0x14c where e_lfanew points.
is_program() {
    local at
    [ "$(head -c 2 "$1")" = MZ ] || return 1
    at=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
    [ "$(od -An -tx1 -j "$at" -N 6 "$1" | tr -d ' \n')" = 504500004c01 ]
}
"$BIN/ybsamples" samples 2>err || fail "ybsamples: $(cat err)"
is_program samples/KALDRA_NIMWEN.EXE || fail "the sample program has no PE header for 32-bit x86"
"$BIN/ybsamples" --incompressible 100000 random random.yb 2>err || fail "ybsamples --incompressible: $(cat err)"
is_program random || fail "an incompressible file does not begin with a program's headers"
[ "$(wc -c <random)" -eq 100000 ] || fail "the incompressible file is not 100000 bytes"

[ ! -e ./--help ] || fail "ybsamples --help made a folder named --help"
stray=$(ls -A | grep -E '\.tmp$|\.[A-Za-z0-9]{6}$')
[ -z "$stray" ] || fail "temporary files left behind: $stray"

finish "tools"
