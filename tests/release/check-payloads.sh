#!/bin/bash
# Checks of the payloads that SETUP.exe carries against the game files they
# were made from:
#
#   check-payloads.sh header   GAME_DIR PAYLOAD_DIR
#   check-payloads.sh digest   GAME_DIR PAYLOAD_DIR
#   check-payloads.sh unpacked GAME_DIR PAYLOAD_DIR YBDIGEST
#
# header: "YB", the format bytes 0x83 0x03, the packed length the payload's
# size less its 16-byte header, the unpacked length the game file's size,
# the reserved field 0. digest: NAME.sha256 is the SHA-256 of the game file.
# unpacked: the payload unpacks (ybdigest: the host's decoder) to the game
# file byte for byte, and gives the digest that SETUP.exe carries.
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: check-payloads.sh header|digest|unpacked GAME_DIR PAYLOAD_DIR [YBDIGEST]" >&2; exit 2; }
mode=$1 game=$2 payloads=$3 ybdigest=${4:-}
files=(md_scr2.mbl KALDRA_NIMWEN.EXE _config.med)
names=(SCR2 EXE CFG)
status=0
fail() { echo "FAIL: $*"; status=1; }

# The little-endian 32-bit field at `offset` of `file`, unsigned.
u32() { od -An -tu4 -j "$2" -N4 --endian=little "$1" | tr -d ' '; }

for i in 0 1 2; do
  file=$game/${files[$i]} payload=$payloads/${names[$i]}.yb digest=$payloads/${names[$i]}.sha256
  case "$mode" in
  header)
    start=$(od -An -tx1 -N4 "$payload" | tr -d ' ')
    size=$(stat -c %s "$payload") unpacked=$(stat -c %s "$file")
    [ "$start" = 59428303 ] || fail "${names[$i]}: starts with $start, not YB 83 03"
    [ "$(u32 "$payload" 4)" = $((size - 16)) ] || fail "${names[$i]}: packed length $(u32 "$payload" 4), the payload has $((size - 16)) bytes after its header"
    [ "$(u32 "$payload" 8)" = "$unpacked" ] || fail "${names[$i]}: unpacked length $(u32 "$payload" 8), ${files[$i]} has $unpacked bytes"
    [ "$(u32 "$payload" 12)" = 0 ] || fail "${names[$i]}: reserved field $(u32 "$payload" 12), not 0"
    echo "${names[$i]}: header YB 83 03, packed $((size - 16)), unpacked $unpacked"
    ;;
  digest)
    want=$(sha256sum <"$file" | cut -d' ' -f1)
    have=$(od -An -tx1 -v "$digest" | tr -d ' \n')
    [ "$have" = "$want" ] || fail "${names[$i]}.SHA256 is $have, ${files[$i]} hashes to $want"
    echo "${names[$i]}.SHA256: $have"
    ;;
  unpacked)
    again=$(mktemp) || exit 1
    if "$ybdigest" "$file" "$payload" -o "$again"; then
      cmp -s "$again" "$digest" || fail "${names[$i]}: unpacks to ${files[$i]}, but its digest resource differs"
      echo "${names[$i]}: unpacks to ${files[$i]} byte for byte"
    else
      fail "${names[$i]} does not unpack to ${files[$i]}"
    fi
    rm -f "$again"
    ;;
  *) echo "check-payloads.sh: unknown check $mode" >&2; exit 2 ;;
  esac
done
exit "$status"
