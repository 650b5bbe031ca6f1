#!/bin/bash
# How ybpack puts its outputs in place and reads its inputs: an existing name
# is never replaced without -f (two writers at once, a dangling symbolic
# link), a run killed while writing leaves nothing that the next run does
# not remove, a pipe is read only as far as the header allows, the output
# keeps the input's mode and time, --rm, a closed pipe, unpacking to stdout
# as a stream, and progress on a terminal.
# Usage: test_ybpack_files.sh YBPACK
YBPACK=$(realpath "$1")
source "$(dirname "$0")/ybpack_test_lib.sh"

seq 1 1000000 >big                      # 6.9 MB
seq 1 20000 >small                      # 108 KB
"$YBPACK" -q -1 big -o big.yb || fail "packing big"
zeros_payload 8192 zeros.yb             # 268 MB of zeros
zeros_payload 256 zeros8.yb             # 8.4 MB of zeros
head -c $((1 + 4096 * (7 + 8 * 256))) /dev/zero >zeros8

#--- Two unpacks into one name at once, neither with -f: exactly one wins
for round in 1 2 3 4 5 6 7 8; do
    rm -f same
    "$YBPACK" -q -d big.yb -o same 2>err1 &
    first=$!
    "$YBPACK" -q -d big.yb -o same 2>err2 &
    second=$!
    wait $first
    s1=$?
    wait $second
    s2=$?
    [ $((s1 + s2)) -eq 1 ] || fail "round $round: exit statuses $s1 and $s2, expected one 0 and one 1"
    grep -hq 'same already exists' err1 err2 || fail "round $round: the loser said: $(cat err1 err2)"
    cmp -s same big || fail "round $round: the output is not the payload's bytes"
done
no_leftovers "after the two writers"

#--- An output name that is a symbolic link: refused without -f even when it
# points nowhere; with -f the link itself is replaced, never its target
if ! on_windows "symbolic links as output names (POSIX links)"; then
    cp big.yb copy.yb
    ln -s nowhere dangling
    run 1 "$YBPACK" -q -d copy.yb -o dangling
    one_error_line copy.yb
    [ "$(readlink dangling)" = nowhere ] || fail "the dangling link was changed without -f"
    [ ! -e nowhere ] || fail "the dangling link's target was made without -f"
    run 0 "$YBPACK" -q -f -d copy.yb -o dangling
    [ ! -L dangling ] && cmp -s dangling big || fail "-f did not replace the dangling link by the output"
    [ ! -e nowhere ] || fail "-f wrote through the dangling link"
    echo target >target
    ln -s target link
    run 1 "$YBPACK" -q small -o link
    run 0 "$YBPACK" -q -f small -o link
    [ ! -L link ] && [ "$(cat target)" = target ] || fail "-f wrote through a link to a file"
    rm -f dangling link target copy.yb
fi

#--- Killed while writing a large output, by SIGKILL or by the file-size
# limit: nothing under the output's name before, nothing of it after the
# next run into that folder. Unnamed temporaries leave nothing even at once;
# YBPACK_NO_TMPFILE takes the named way that file systems without them need.
if ! on_windows "runs killed by SIGKILL or the file-size limit (they would reach the Wine wrapper, not the program; the stale temporaries below stand in)"; then
    mkdir kill
    cd kill || exit 1
    # written PID: the bytes the process has written so far.
    written() { awk '/^wchar/ { print $2 }' "/proc/$1/io" 2>/dev/null || echo 0; }
    for way in unnamed named; do
        [ $way = named ] && export YBPACK_NO_TMPFILE=1
        for death in SIGKILL file-size-limit; do
            case=$way/$death
            if [ $death = SIGKILL ]; then
                # Killed once it has written 1 MiB; tried again should it end first.
                for try in 1 2 3 4 5; do
                    "$YBPACK" -q -d ../zeros.yb -o zeros 2>/dev/null &
                    pid=$!
                    while kill -0 $pid 2>/dev/null && [ "$(written $pid)" -lt 1048576 ]; do :; done
                    seen=$(ls -A)
                    kill -9 $pid 2>/dev/null
                    wait $pid 2>/dev/null
                    status=$?
                    [ $status -ne 0 ] && break
                    rm -f zeros
                done
            else
                { (ulimit -f 2048 && exec "$YBPACK" -q -d ../zeros.yb -o zeros); } 2>/dev/null
                status=$?
                seen=$(ls -A)
            fi
            [ $status -ne 0 ] || fail "$case: the run was never caught while writing"
            [ ! -e zeros ] || fail "$case: the output name exists after the kill"
            if [ $way = unnamed ]; then
                [ -z "$seen" ] || fail "$case: the folder showed '$seen' while writing"
                [ -z "$(ls -A)" ] || fail "$case: the kill left $(ls -A)"
            else
                echo "$seen" | grep -Eqx '\.zeros\.ybpack-tmp\.[A-Za-z0-9]{6}' || fail "$case: while writing: '$seen'"
            fi
            # The next run into this folder, of another file, cleans up.
            run 0 "$YBPACK" -q -d ../big.yb -o other
            [ "$(ls -A)" = other ] || fail "$case: after the next run the folder holds $(ls -A)"
            run 0 "$YBPACK" -q -d ../zeros.yb -o zeros
            [ "$(stat -c %s zeros)" -eq $((1 + 4096 * (7 + 8 * 8192))) ] || fail "$case: the clean run's output"
            rm -f zeros other
        done
        unset YBPACK_NO_TMPFILE
    done
    cd .. || exit 1
fi

#--- Stale temporaries: removed when nobody holds them, kept while one is held
mkdir stale
printf 'left by a killed run' >stale/.x.ybpack-tmp.AAAAAA
printf 'being written' >stale/.y.ybpack-tmp.BBBBBB
printf 'not ours' >stale/.z.ybpack-tmp.toolong
# Held by this shell, as a writer holds its temporary.
exec 9<stale/.y.ybpack-tmp.BBBBBB
flock 9
run 0 "$YBPACK" -q small -o stale/small.yb
[ ! -e stale/.x.ybpack-tmp.AAAAAA ] || fail "a stale temporary was kept"
# (A file held by a shell is not open for Wine's sharing rules.)
on_windows "a temporary held by flock (POSIX locks)" ||
    [ -e stale/.y.ybpack-tmp.BBBBBB ] || fail "a temporary held by a running writer was removed"
[ -e stale/.z.ybpack-tmp.toolong ] || fail "a file of another name was removed"
exec 9<&-

#--- A pipe is read only as far as the header allows: refused at once, in
# little memory, whatever follows
{ printf 'YB\x83\x03'; le32 100000000; le32 100; le32 0; } >announces100MB.yb
{ printf 'YB\x83\x03'; le32 $((0xFFFFFFF0)); le32 100; le32 0; } >announces4GB.yb
while IFS='|' read -r args source message; do
    timeout 120 /usr/bin/time -f %M -o rss "$YBPACK" $args < <(eval "$source") >out 2>err
    status=$?
    [ $status -eq 1 ] || fail "'$args' < $source: exit $status"
    one_error_line stdin
    grep -qF "$message" err || fail "'$args' < $source said: $(cat err)"
    [ ! -s out ] || fail "'$args' < $source wrote to stdout"
    [ "$(tail -1 rss)" -lt 150000 ] || fail "'$args' < $source peaked at $(tail -1 rss) KB"
done <<'CASES'
-t|cat /dev/zero|not a payload (the magic is not YB)
-d|cat /dev/zero|not a payload (the magic is not YB)
-l|cat /dev/zero|not a payload (the magic is not YB)
-t|cat big.yb /dev/zero|extra data after the payload
-d -c|cat big.yb /dev/zero|extra data after the payload
-l|cat big.yb /dev/zero|extra data after the payload
-l|cat announces100MB.yb /dev/zero|extra data after the payload
-l|cat announces4GB.yb /dev/zero|a packed length of 2^31 bytes or more
-t|cat announces4GB.yb /dev/zero|a packed length of 2^31 bytes or more
-t|head -c 1000 big.yb|payload cut short (only 984 of its
CASES
# The same refusals from a pipe leave no output file.
"$YBPACK" -q -d -o fromzero </dev/zero 2>/dev/null && fail "-d -o of /dev/zero succeeded"
[ ! -e fromzero ] || fail "-d -o of /dev/zero left a file"

#--- The output keeps the input's mode and modification time (as lz4 and
# zstd: the mode bits of the input, not widened by the umask); from stdin it
# gets 0666 less the umask. On Windows only the time, to 100 ns.
# mtime FILE: the modification time as the output can keep it.
mtime() {
    local t
    t=$(stat -c %y "$1")
    if [ -n "${YBPACK_ON_WINDOWS:-}" ]; then echo "${t:0:27}"; else echo "$t"; fi
}
modes="600 640 755 444"
on_windows "permission bits (POSIX modes): the time alone is checked" && modes=644
umask 022
for mode in $modes; do
    cp small m
    chmod $mode m
    touch -d '2001-02-03 04:05:06.123456789' m
    rm -f m.yb
    run 0 "$YBPACK" -q m
    [ "$(stat -c %a m.yb)" = $mode ] || fail "mode $mode packed to $(stat -c %a m.yb)"
    [ "$(mtime m.yb)" = "$(mtime m)" ] || fail "mode $mode: packed mtime $(stat -c %y m.yb)"
    mv m m.orig
    run 0 "$YBPACK" -q -d m.yb
    [ "$(stat -c %a m)" = $mode ] || fail "mode $mode unpacked to $(stat -c %a m)"
    [ "$(mtime m)" = "$(mtime m.orig)" ] || fail "mode $mode: unpacked mtime $(stat -c %y m)"
    chmod u+w m m.yb
    rm -f m m.orig m.yb
done
(umask 077 && "$YBPACK" -q -o fromstdin.yb <small) || fail "packing stdin into a file"
on_windows "the umask (POSIX modes)" ||
    [ "$(stat -c %a fromstdin.yb)" = 600 ] || fail "from stdin under umask 077: $(stat -c %a fromstdin.yb)"
"$YBPACK" -q -o fromstdin.yb <small 2>/dev/null && fail "an existing output from stdin was replaced"
run 0 "$YBPACK" -q -f -o fromstdin.yb <small
[ "$(stat -c %a fromstdin.yb)" = 644 ] || fail "from stdin under umask 022: $(stat -c %a fromstdin.yb)"

#--- --rm removes the input after a verified write, never on a failure
cp small r
run 0 "$YBPACK" -q --rm r
[ ! -e r ] && [ -f r.yb ] || fail "--rm did not remove the packed input"
run 0 "$YBPACK" -q -d --rm r.yb
[ ! -e r.yb ] && cmp -s r small || fail "--rm did not remove the unpacked input"
"$YBPACK" -q r -o r.yb
run 1 "$YBPACK" -q --rm r -o r.yb
[ -f r ] || fail "--rm removed an input whose output was refused"
run 1 "$YBPACK" -q -d --rm small -o r2
[ -f small ] || fail "--rm removed an input that is no payload"
rm -f r r.yb

#--- A closed pipe ends the run quietly, as lz4 and zstd do (killed by
# SIGPIPE; Windows has no signals: exit code 1)
closed_pipe_status=141
[ -n "${YBPACK_ON_WINDOWS:-}" ] && closed_pipe_status=1
for args in "-d -c zeros8.yb" "-c -1 big"; do
    "$YBPACK" $args 2>err | head -c 10 >/dev/null
    status=${PIPESTATUS[0]}
    [ "$status" -eq $closed_pipe_status ] || fail "'$args | head' exited $status"
    [ ! -s err ] || fail "'$args | head' said: $(cat err)"
done

#--- Unpacking to stdout streams: a payload found broken after its first
# megabytes has written them, then says so and exits 1; to a file, nothing
cp zeros8.yb long.yb
set32 long.yb 8 $((1 + 4096 * (7 + 8 * 256) + 1))   # one byte more than the items give
"$YBPACK" -d -c long.yb >out 2>err
[ $? -eq 1 ] || fail "-d -c of a broken payload did not exit 1"
one_error_line long.yb
[ "$(stat -c %s out)" -ge 1048576 ] && cmp -s out zeros8 -n "$(stat -c %s out)" ||
    fail "-d -c of a broken payload wrote $(stat -c %s out) bytes, not its first megabytes"
run 1 "$YBPACK" -q -d long.yb -o long
[ ! -e long ] || fail "-d -o of a broken payload left a file"

#--- Progress on a terminal (script gives the run one): percentage and MB/s
# on stderr for inputs of more than 4 MB; never in a pipe, never with -q
if script -qec true /dev/null >/dev/null 2>&1; then
    script -qec "'$YBPACK' -d -f zeros8.yb -o shown" /dev/null >tty.out </dev/null
    grep -aq '%.*MB/s' tty.out || fail "no progress on a terminal: $(tr '\r' '\n' <tty.out | head -3)"
    cmp -s shown zeros8 || fail "the output with progress differs"
    script -qec "'$YBPACK' -f -1 zeros8 -o shown.yb" /dev/null >tty.out </dev/null
    grep -aq 'packing 8.4 MB' tty.out || fail "no progress packing on a terminal: $(tr '\r' '\n' <tty.out | head -3)"
    script -qec "'$YBPACK' -q -d -f zeros8.yb -o shown" /dev/null >tty.out </dev/null
    grep -aq 'MB/s' tty.out && fail "progress with -q: $(cat tty.out)"
    script -qec "'$YBPACK' -d -f zeros8.yb -o shown 2>pipe.err" /dev/null >tty.out </dev/null
    grep -aq 'MB/s' pipe.err && fail "progress into a file: $(cat pipe.err)"
    zeros_payload 16 small.yb
    script -qec "'$YBPACK' -d -f small.yb -o shown" /dev/null >tty.out </dev/null
    grep -aq 'MB/s' tty.out && fail "progress for a small input: $(cat tty.out)"
else
    echo "script cannot open a terminal here: the progress checks are skipped"
fi

no_leftovers
finish "ybpack file-handling"
