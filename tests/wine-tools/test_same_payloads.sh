#!/bin/bash
# ybpack.exe and the host's ybpack give the same payload, byte for byte, for
# the same file at each finder's levels; ybpack.exe keeps names that the
# ANSI code page cannot spell, and what each packs the other unpacks.
# Usage: test_same_payloads.sh YBPACK_EXE_WRAPPER YBPACK YBSAMPLES
EXE=$(realpath "$1")
HOST=$(realpath "$2")
YBSAMPLES=$(realpath "$3")
source "$(dirname "$0")/../native/ybpack_test_lib.sh"

"$YBSAMPLES" game || fail "ybsamples"
for i in $(seq 1 300); do echo "line $i: $((i * i % 97)) over the lazy dog"; done >text
head -c 70000 /dev/urandom >random
{ head -c 40000 /dev/zero; cat text text; head -c 20000 random; } >mixed
: >empty
files="game/md_scr2.mbl game/KALDRA_NIMWEN.EXE game/_config.med text random mixed empty"

#--- One payload from both, at a level of each finder
for level in 1 4 6 8 9; do
    for f in $files; do
        name=$(basename "$f")
        "$HOST" -q -$level -c "$f" >"$name.host.yb" || fail "host -$level $f"
        "$EXE" -q -$level -c "$f" >"$name.exe.yb" 2>err || fail "ybpack.exe -$level $f: $(cat err)"
        cmp -s "$name.host.yb" "$name.exe.yb" || fail "-$level $f: the payloads differ"
    done
done

#--- Each unpacks the other's, through files
cp mixed mixed.in
"$EXE" -q -f -9 mixed -o by-exe.yb || fail "ybpack.exe to a file"
"$HOST" -q -d by-exe.yb -o from-exe || fail "host unpacking ybpack.exe's payload"
cmp -s from-exe mixed.in || fail "ybpack.exe's payload does not unpack to its file"
"$HOST" -q -9 mixed -o by-host.yb
"$EXE" -q -d by-host.yb -o from-host || fail "ybpack.exe unpacking the host's payload"
cmp -s from-host mixed.in || fail "the host's payload unpacked by ybpack.exe differs"

#--- Names beyond the ANSI code page: packed, listed, unpacked under their own names
for name in "データ ファイル.txt" "Café Zoë.bin"; do
    cp text "$name"
    "$EXE" -q -9 "$name" || fail "packing '$name'"
    [ -f "$name.yb" ] || fail "'$name.yb' not written: $(ls)"
    cmp -s "$name.yb" text.host.yb || fail "'$name.yb' differs from the host's payload of the same bytes"
    "$EXE" -l "$name.yb" >out 2>err || fail "listing '$name.yb': $(cat err)"
    grep -qF "$name.yb" out || fail "-l does not name '$name.yb': $(cat out)"
    rm "$name"
    "$EXE" -q -d "$name.yb" || fail "unpacking '$name.yb'"
    cmp -s "$name" text || fail "'$name' differs after the round trip"
done
no_leftovers

finish "same-payload"
