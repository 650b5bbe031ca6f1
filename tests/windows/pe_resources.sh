#!/bin/sh
# scripts/pe-resources against the SETUP.exe it measures: each payload and
# digest resource is as long as the file that went in, the overhead is the
# file less those six, and a file that is not a PE image is refused with
# one line.
#
#   pe_resources.sh PE_RESOURCES SETUP_EXE PAYLOAD_DIR
set -eu
tool=$1 exe=$2 dir=$3
listing=$("$tool" "$exe")
total=0
for name in EXE SCR2 CFG; do
    for resource in "$name:$name.yb" "$name.SHA256:$name.sha256"; do
        file=$dir/${resource#*:}
        want=$(stat -c %s "$file")
        got=$(echo "$listing" | awk -v n="${resource%%:*}" '$1 == "#10" && $2 == n { print $4 }')
        [ "$got" = "$want" ] || { echo "${resource%%:*}: $got bytes in SETUP.exe, $want in $file" >&2; exit 1; }
        total=$((total + want))
    done
done
overhead=$("$tool" --overhead "$exe")
[ "$overhead" -eq $(($(stat -c %s "$exe") - total)) ] || { echo "overhead $overhead is not the file less $total" >&2; exit 1; }

not_pe=$(mktemp)
trap 'rm -f "$not_pe"' EXIT
head -c 4096 "$dir/EXE.yb" >"$not_pe"
if "$tool" --overhead "$not_pe" 2>"$not_pe.err"; then echo "a payload was read as a PE image" >&2; exit 1; fi
[ "$(wc -l <"$not_pe.err")" -eq 1 ] && grep -q "not a PE image" "$not_pe.err" || { cat "$not_pe.err" >&2; exit 1; }
rm -f "$not_pe.err"
echo "pe-resources: sizes, overhead and refusal as expected"
