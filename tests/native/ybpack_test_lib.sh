# Shared by the ybpack command-line tests: a work folder, the failure count,
# running a command, the one-line error check, payloads made by hand, and
# what is skipped for the Windows program. Sourced with YBPACK set;
# YBPACK_ON_WINDOWS set when YBPACK runs ybpack.exe under Wine.
set -u

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM
cd "$WORK" || exit 1
# The tests read English messages unless they choose otherwise.
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=C.UTF-8

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run EXPECTED_STATUS CMD...: runs CMD with stdout in $WORK/out, stderr in
# $WORK/err (out and err in the work folder itself).
run() {
    local want=$1
    shift
    "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
    local got=$?
    [ "$got" -eq "$want" ] || fail "exit $got, expected $want: $* ($(cat "$WORK/err"))"
}

# The failure is reported as exactly one line naming the file.
one_error_line() {
    local name=$1
    [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "expected one stderr line for $name, got: $(cat "$WORK/err")"
    grep -q "^ybpack: $name: " "$WORK/err" || fail "stderr does not name $name: $(cat "$WORK/err")"
}

# A fault of the command line: one line, no file named.
one_usage_line() {
    [ "$(wc -l <err)" -eq 1 ] || fail "expected one stderr line for '$1', got: $(cat err)"
    grep -q "^ybpack: " err || fail "'$1' did not say ybpack: $(cat err)"
}

# No temporary files in the current folder: ybpack's named ones or the
# mkstemp names of earlier versions.
no_leftovers() {
    local stray
    stray=$(ls -A | grep -E '^\..*\.[A-Za-z0-9]{6}$')
    [ -z "$stray" ] || fail "temporary files left behind ${1:-}: $stray"
}

# le32 VALUE: four bytes, little-endian.
le32() {
    local v=$1
    printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $((v >> 8 & 255)))"
    printf "\\x$(printf %02x $((v >> 16 & 255)))\\x$(printf %02x $((v >> 24 & 255)))"
}

# set32 FILE OFFSET VALUE: overwrites a header field.
set32() { le32 "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# zeros_payload GROUPS FILE: a payload of 1 + 4096 * (7 + 8 * GROUPS) zero
# bytes, made by hand so that it costs no packing: a literal 0, then far
# matches of 4096 bytes at distance 1, eight to a flag byte.
zeros_payload() {
    local groups=$1 file=$2 items=$((7 + 8 * $1)) n
    {
        printf 'YB\x83\x03'
        le32 $((2 + 7 * 3 + 25 * groups))
        le32 $((1 + 4096 * items))
        le32 0
        printf '\x7f\x00'
        for n in 1 2 3 4 5 6 7; do printf '\xc0\x00\xff'; done
    } >"$file"
    printf '\xff' >group
    for n in 1 2 3 4 5 6 7 8; do printf '\xc0\x00\xff' >>group; done
    # Doubled until there are enough groups, then cut to the count.
    while [ "$(wc -c <group)" -lt $((25 * groups)) ]; do cat group group >group2 && mv group2 group; done
    head -c $((25 * groups)) group >>"$file"
    rm -f group
}

# on_windows REASON: true, after saying what is skipped and why, when the
# program under test is ybpack.exe.
on_windows() {
    [ -n "${YBPACK_ON_WINDOWS:-}" ] || return 1
    echo "skipped on Windows: $*"
}

# finish: the verdict of the test script.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all $1 checks passed"
    exit 0
}
