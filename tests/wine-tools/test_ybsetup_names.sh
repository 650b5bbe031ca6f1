#!/bin/bash
# ybsetup.exe under Wine, whose file system, as Windows', finds a name in
# any case: a wrongly cased game file is refused with the line ybsetup gives
# on Linux; each path in a message keeps one separator style, the one the
# folder was given in (the system's own for a bare name); and a file that
# is no 32-bit program in the program's place is refused. One table.
#
#   test_ybsetup_names.sh YBSETUP WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: test_ybsetup_names.sh YBSETUP WORK_DIR" >&2; exit 2; }
ybsetup=$1 work=$(realpath -m "$2")
source "$(dirname "$0")/../support/game_files.sh"
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=C.UTF-8
rm -rf "$work" && mkdir -p "$work/sub"
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

game_folder case 'mv KALDRA_NIMWEN.EXE kaldra_nimwen.exe'
game_folder sub/case 'mv KALDRA_NIMWEN.EXE kaldra_nimwen.exe'
game_folder text 'echo "not a program" >KALDRA_NIMWEN.EXE'
z=$(realpath "$work/case") z="Z:${z//\//\\}"

wrong="missing; found kaldra_nimwen.exe; the file must be named KALDRA_NIMWEN.EXE"
# name | the folder given | the expected line after "ybsetup: "
cases=(
  "a bare name|case|case\\KALDRA_NIMWEN.EXE: $wrong"
  "a Windows path|$z\\|$z\\KALDRA_NIMWEN.EXE: $wrong"
  "slashes|sub/case|sub/case/KALDRA_NIMWEN.EXE: $wrong"
  "slashes and a backslash|sub/case\\|sub\\case\\KALDRA_NIMWEN.EXE: $wrong"
  "a text file as the program|text|text\\KALDRA_NIMWEN.EXE: not a 32-bit Windows program (no MZ header); SETUP.exe would install it as the game's program. If that is meant, give --allow-any-exe"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name dir expected <<<"$row"
  "$ybsetup" "$dir" -o out.exe >stdout 2>err
  code=$?
  [ "$code" = 1 ] || fail "$name: exit $code, expected 1"
  [ "$(tr -d '\r' <err)" = "ybsetup: $expected" ] || fail "$name: stderr is
$(cat err)
expected
ybsetup: $expected"
  [ ! -e out.exe ] || fail "$name: an output was written"
done

[ "$status" = 0 ] && { cd / && rm -rf "$work"; }
exit "$status"
