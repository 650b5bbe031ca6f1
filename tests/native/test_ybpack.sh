#!/bin/bash
# The ybpack command line: round trips through files, stdin and stdout, the
# options and their refusals, levels, listing, the language of the messages,
# help and the man page, and the checks on broken payloads; with YBSAMPLES,
# also the sample game files as the Windows build makes and packs them.
# (How outputs are put in place, pipes and signals: test_ybpack_files.sh.)
# Usage: test_ybpack.sh YBPACK [YBSAMPLES]
YBPACK=$(realpath "$1")
YBSAMPLES=${2:+$(realpath "$2")}
MANPAGE=$(realpath "$(dirname "$0")/../../tools/ybpack.1")
source "$(dirname "$0")/ybpack_test_lib.sh"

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
"$YBPACK" -l <text.yb >out 2>err || fail "-l of stdin failed: $(cat err)"
grep -Eq "^YB +83 03 +$packed +$size +0 +[0-9.]+ +stdin$" out || fail "-l of stdin: $(cat out)"

#--- -l on what is no payload prints its error line and no row
for f in text empty; do
    run 1 "$YBPACK" -l "$f"
    one_error_line "$f"
    [ ! -s out ] || fail "-l of $f printed: $(cat out)"
done
run 1 "$YBPACK" -l text text.yb
one_error_line text
[ "$(wc -l <out)" -eq 2 ] && grep -q 'text.yb$' out || fail "-l of a non-payload and a payload: $(cat out)"

#--- A negative unpacked length: -l shows the signed value -t reports, and no ratio
cp text.yb negative.yb
set32 negative.yb 8 $((0xFFFFFFFB))
run 0 "$YBPACK" -l negative.yb
grep -Eq "^YB +83 03 +$packed +-5 +0 +- +negative.yb$" out || fail "-l of a negative length: $(cat out)"
run 1 "$YBPACK" -t negative.yb
grep -q 'declares -5 unpacked bytes' err || fail "-t of a negative length: $(cat err)"

#--- Broken payloads: exit 1, one line, no output file, nothing left over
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
# The header's faults are seen before any item is decoded: nothing reaches
# stdout, from a file or from a pipe. The items' faults come as the bytes
# stream out: exit 1 after them.
for f in truncated:header trailing:header badmagic:header short:header before:items overlong:items unused:items; do
    kind=${f#*:}
    f=${f%:*}
    run 1 "$YBPACK" -t "$f.yb"
    one_error_line "$f.yb"
    run 1 "$YBPACK" -q -d "$f.yb"
    one_error_line "$f.yb"
    [ ! -e "$f" ] || fail "-d of $f.yb left an output file"
    run 1 "$YBPACK" -d -c "$f.yb"
    one_error_line "$f.yb"
    [ "$kind" = items ] || [ ! -s out ] || fail "-d -c of $f.yb wrote to stdout"
    "$YBPACK" -d <"$f.yb" >out 2>err && fail "-d of $f.yb from stdin succeeded"
    one_error_line stdin
    [ "$kind" = items ] || [ ! -s out ] || fail "-d of $f.yb from stdin wrote to stdout"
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
run 1 "$YBPACK" -q -f text -o text
one_error_line text
cmp -s text text.orig || fail "packing onto the input changed it"
run 0 "$YBPACK" -V
grep -q '^ybpack ' out || fail "-V shows no version"

#--- The input is looked at before the output: a missing or broken input is
# what the line names, even when its output exists already
printf 'kept' >gone && printf 'kept' >absent.yb && printf 'not a payload, no magic' >junk.yb && printf 'kept' >junk
while IFS='|' read -r args name message; do
    run 1 "$YBPACK" $args
    one_error_line "$name"
    grep -qF -- "ybpack: $name: $message" err || fail "'$args' said: $(cat err), expected: $message"
done <<'CASES'
-d gone.yb|gone.yb|cannot open (
absent|absent|cannot open (
-d junk.yb|junk.yb|not a payload (the magic is not YB)
CASES
[ "$(cat gone absent.yb junk)" = keptkeptkept ] || fail "a refused input changed an existing output"
rm -f gone absent.yb junk junk.yb

#--- Levels are whole numbers from 1 to 9; anything else is one line and no output
for level in 1 5 9 09; do
    run 0 "$YBPACK" -q -f -$level text -o level.yb
    run 0 "$YBPACK" -q -d -c level.yb
    cmp -s out text || fail "-$level does not round-trip"
done
"$YBPACK" -q -9 -c text | cmp -s - <("$YBPACK" -q -09 -c text) || fail "-09 is not -9"
rm -f level.yb
while IFS='|' read -r args message; do
    run 1 "$YBPACK" $args text
    one_usage_line "$args"
    grep -qF -- "$message" err || fail "'$args' said: $(cat err), expected: $message"
    [ ! -e level.yb ] || fail "'$args' wrote an output"
    [ ! -s out ] || fail "'$args' wrote to stdout"
done <<'CASES'
-10 -o level.yb|level 10 is above the highest, 9
-12 -o level.yb|level 12 is above the highest, 9
-19 -o level.yb|level 19 is above the highest, 9
-22 -o level.yb|level 22 is above the highest, 9
-123456789012 -o level.yb|level 123456789012 is above the highest, 9
-0 -o level.yb|level 0 is below the lowest, 1
-00 -o level.yb|level 0 is below the lowest, 1
-9x -o level.yb|unknown option: -x
-1.5 -o level.yb|unknown option: -.
-b12|level 12 is above the highest, 9
-b0|level 0 is below the lowest, 1
-b1 -e10|level 10 is above the highest, 9
-b1 -e|-e needs a level from 1 to 9
-x|unknown option: -x
--level=3|unknown option: --level=3
-T -o level.yb|-T needs a thread count from 0 (every core) to 999: -T
-Tx -o level.yb|-T needs a thread count from 0 (every core) to 999: -Tx
-T1000 -o level.yb|-T needs a thread count from 0 (every core) to 999: -T1000
--threads= -o level.yb|-T needs a thread count from 0 (every core) to 999: --threads=
--threads=-2 -o level.yb|-T needs a thread count from 0 (every core) to 999: --threads=-2
CASES

# A number is read whole, however many digits it has.
run 0 "$YBPACK" -t -i10000 text.yb

#--- -9 on any number of threads gives the same payload: an input of a few of
# the packer's blocks of 256 KiB, with runs and repeats over their edges
{ seq 1 7 700000; head -c 300000 /dev/zero; seq 5 3 100000; cat binary text; } >threads
"$YBPACK" -q -9 -T1 -c threads >threads.yb
for threads in -T2 -T4 -T0 -9T3 --threads=8; do
    run 0 "$YBPACK" -q -9 $threads -c threads
    cmp -s out threads.yb || fail "-9 $threads differs from -9 -T1"
done
run 0 "$YBPACK" -q -d -c threads.yb
cmp -s out threads || fail "-9 -T1 does not round-trip"
rm -f threads threads.yb

#--- Options that cannot go together: one line, nothing done
packed_before=$(cksum <text.yb)
while IFS='|' read -r args message; do
    run 1 "$YBPACK" $args
    one_usage_line "$args"
    grep -qF -- "$message" err || fail "'$args' said: $(cat err), expected: $message"
    [ ! -s out ] || fail "'$args' wrote to stdout"
    [ ! -e x ] || { fail "'$args' wrote x"; rm -f x; }
done <<'CASES'
-t -c text.yb|-t and -c cannot be used together
-t -o x text.yb|-t and -o cannot be used together
-t -o - text.yb|-t and -o - cannot be used together
--test --stdout text.yb|--test and --stdout cannot be used together
-l -c text.yb|-l and -c cannot be used together
-l -o x text.yb|-l and -o cannot be used together
-b -c text|-b and -c cannot be used together
-c -o x text|-c and -o cannot be used together
-t --rm text.yb|-t and --rm cannot be used together
-l --rm text.yb|-l and --rm cannot be used together
--rm -c text|--rm and -c cannot be used together
--rm -o - text|--rm and -o - cannot be used together
-d -t text.yb|only one of -d, -z, -t, -l and -b can be given
-o x text binary|-o takes only one input
-c text binary|several inputs cannot be packed to one standard output
-c - text|several inputs cannot be packed to one standard output
- -|standard input can be read only once
CASES
[ "$(cksum <text.yb)" = "$packed_before" ] || fail "a refused command changed text.yb"
[ -f text ] || fail "a refused --rm removed its input"

#--- -o - is standard output, for packing and unpacking
run 0 "$YBPACK" -o - text
cmp -s out text.yb || fail "-o - did not write the payload to stdout"
[ ! -e ./- ] || fail "-o - made a file named -"
run 0 "$YBPACK" -d -o - text.yb
cmp -s out text || fail "-d -o - did not unpack to stdout"
# Unpacking several payloads to stdout gives their bytes one after the other.
run 0 "$YBPACK" -d -c text.yb binary.yb
cmp -s out <(cat text binary) || fail "-d -c of two payloads is not both files"

#--- An output that is a directory: one error that says so, with or without -f
mkdir adir
for force in "" -f; do
    run 1 "$YBPACK" -q $force text -o adir
    one_error_line text
    grep -q 'is a directory' err || fail "a directory output ($force): $(cat err)"
    grep -q -- '-f' err && fail "a directory output suggests -f: $(cat err)"
    run 1 "$YBPACK" -q $force -d text.yb -o adir
    one_error_line text.yb
done
[ -z "$(ls -A adir)" ] || fail "something was written into the directory"

#--- A name with control characters is shown escaped, each message on its line
if ! on_windows "names with control characters cannot be made on Windows"; then
    odd=$'two\nlines\e[7m\t'
    shown='two\nlines\x1B[7m\t'
    cp text "$odd"
    # arguments | stdout or stderr | the line expected there (a fixed string)
    while IFS='|' read -r args stream line; do
        "$YBPACK" $args "$odd" >out 2>err
        [ "$(wc -l <"$stream")" -eq 1 ] && grep -qxF -- "$line" "$stream" ||
            fail "'$args' on a name with control characters: $(cat -A "$stream")"
        LC_ALL=C grep -q $'[\x01-\x1f]' out err && fail "'$args' printed a control character: $(cat -A out err)"
    done <<CASES
-f|err|$shown: $(wc -c <text) -> $(wc -c <text.yb) bytes ($(awk "BEGIN { printf \"%.2f\", 100 * $(wc -c <text.yb) / $(wc -c <text) }")%, $shown.yb)
|err|ybpack: $shown: $shown.yb already exists (-f to overwrite)
-d|err|ybpack: $shown: the name does not end in .yb (name the output with -o)
CASES
    "$YBPACK" -l "$odd.yb" >out 2>err && [ "$(sed -n 2p out | sed 's/.*  //')" = "$shown.yb" ] ||
        fail "-l on a name with control characters: $(cat -A out err)"
    "$YBPACK" -t -v "$odd.yb" >out 2>err && grep -qxF "$shown.yb: OK ($(wc -c <text) bytes)" err ||
        fail "-t -v on a name with control characters: $(cat -A err)"
    rm -f "$odd" "$odd.yb"
fi

#--- On a terminal, packing shows its percentage; not with --no-progress
if ! on_windows "no terminal for ybpack.exe under Wine" && command -v script >/dev/null; then
    seq 1 3 3000000 >large
    script -qec "$YBPACK -9 -T1 -f large" /dev/null </dev/null >tty
    tr '\r' '\n' <tty | grep -aqE '^large: packing +[0-9]+%  [0-9.]+ MB/s' ||
        fail "no packing percentage on a terminal: $(tr '\r' '\n' <tty | grep -a .)"
    script -qec "$YBPACK --no-progress -9 -T1 -f large" /dev/null </dev/null >tty
    tr '\r' '\n' <tty | grep -aq '%  ' && fail "--no-progress showed progress: $(tr '\r' '\n' <tty | grep -a .)"
    tr -d '\r' <tty | grep -aq '^large: [0-9]* -> [0-9]* bytes' || fail "--no-progress lost the summary: $(cat -A tty)"
    rm -f large large.yb tty
fi

#--- The language follows LC_ALL, LC_MESSAGES, LANG (the first set and not
# empty): Japanese for Japanese, English otherwise. Chosen by the variables,
# so no Japanese locale needs to be installed.
while IFS='|' read -r vars lang; do
    env -i PATH="$PATH" $vars "$YBPACK" -h >out 2>err
    env -i PATH="$PATH" $vars "$YBPACK" -t before.yb missing-file >/dev/null 2>faults
    if [ "$lang" = en ]; then
        grep -q '^Usage: ybpack' out || fail "-h with '$vars' is not English: $(head -1 out)"
        grep -q 'before.yb: broken payload (a match reaches before the first byte)$' faults &&
            grep -q 'missing-file: cannot open (' faults || fail "faults with '$vars': $(cat faults)"
        LC_ALL=C grep -q '[^ -~]' out faults && fail "English texts with '$vars' are not all ASCII"
    else
        grep -q '^使い方: ybpack' out || fail "-h with '$vars' is not Japanese: $(head -1 out)"
        # The decoder's own text, as SETUP.exe shows it.
        grep -q 'before.yb: ペイロードが壊れています（一致の参照先が出力の先頭より前です）$' faults &&
            grep -q 'missing-file: 開けません（' faults || fail "faults with '$vars': $(cat faults)"
    fi
done <<'CASES'
|en
LANG=en_US.UTF-8|en
LANG=ja_JP.UTF-8|ja
LANG=ja|ja
LANG=ja_JP.eucJP|ja
LANG=jam_XX.UTF-8|en
LC_ALL=C LANG=ja_JP.UTF-8|en
LC_ALL= LANG=ja_JP.UTF-8|ja
LC_MESSAGES=ja_JP.UTF-8 LANG=C|ja
LC_ALL=ja_JP.UTF-8 LC_MESSAGES=C|ja
LC_MESSAGES=en_GB.UTF-8 LANG=ja_JP.UTF-8|en
CASES
LANG=ja_JP.UTF-8 "$YBPACK" -12 text >/dev/null 2>err
grep -qF 'レベル 12 は最高の 9 を超えています' err || fail "a Japanese level refusal: $(cat err)"

#--- Help: -h short, -H and --help long with examples; the man page has every option
run 0 "$YBPACK" -h
grep -q -- '-d' out || fail "-h shows no options"
cp out usage
run 0 "$YBPACK" -H
cmp -s out <("$YBPACK" --help) || fail "-H and --help differ"
grep -q '^Examples:' out || fail "-H has no examples"
grep -q 'The format has no checksum' out || fail "-H does not say what -t cannot prove"
[ "$(wc -l <out)" -gt "$(wc -l <usage)" ] || fail "-H is not longer than -h"
if command -v groff >/dev/null; then
    groff -man -ww -z "$MANPAGE" 2>err && [ ! -s err ] || fail "the man page has warnings: $(cat err)"
    groff -man -Tascii -P-cbou "$MANPAGE" >man.txt 2>/dev/null
    for option in $(grep -oE '(^| )--?[A-Za-z0-9][a-z-]*' out | tr -d ' ' | sort -u); do
        grep -qe "$option" man.txt || fail "the man page does not mention $option"
    done
    grep -q 'carries no checksum' man.txt || fail "the man page does not say what -t cannot prove"
fi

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
finish "ybpack command-line"
