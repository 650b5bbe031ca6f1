#!/bin/bash
# ybsetup run as a publisher would, on the build's own stub: a good run and
# its manifest (its outputs read by pefile too), the output replaced only
# with -f and never half-written,
# and one table of what it refuses (game files, stubs, payloads), each with
# its line on stderr, exit 1 and no output.
#
#   ybsetup-cli.sh YBSETUP STUB SETUP_EXE YBPACK SOURCE_DIR WORK_DIR
#
# SETUP_EXE: a finished SETUP.exe, which must be refused as a stub.
set -uo pipefail
[ $# -eq 6 ] || { echo "usage: ybsetup-cli.sh YBSETUP STUB SETUP_EXE YBPACK SOURCE_DIR WORK_DIR" >&2; exit 2; }
ybsetup=$(realpath "$1") stub=$(realpath "$2") setup=$(realpath "$3") ybpack=$(realpath "$4") src=$(realpath "$5") work=$(realpath -m "$6")
limit=$(sed -n 's/^set(YB_GAME_FILE_LIMIT \([0-9]*\)).*/\1/p' "$src/cmake/GameFiles.cmake")
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=C.UTF-8
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

source "$src/tests/support/game_files.sh"
# A folder with the three game files; `edit` then spoils it.
#   folder NAME [edit commands run inside it]
folder() {
  local d=$work/$1; shift
  mkdir -p "$d"
  { yes 'script line' || :; } | head -c 3000 >"$d/md_scr2.mbl"
  { program_headers; head -c 19930 /dev/urandom; } >"$d/KALDRA_NIMWEN.EXE"
  printf 'config' >"$d/_config.med"
  (cd "$d" && eval "${*:-:}")
}
folder good

#--- A good run: exit 0, the manifest, each payload as ybpack -9 packs it
"$ybsetup" good --stub "$stub" -o out.exe >manifest 2>err || fail "a good run failed: $(cat err)"
[ ! -s err ] || fail "a good run wrote to stderr: $(cat err)"
for pair in md_scr2.mbl:SCR2 KALDRA_NIMWEN.EXE:EXE _config.med:CFG; do
  f=${pair%%:*} name=${pair#*:}
  packed=$("$ybpack" -9 -c "good/$f" | wc -c)
  grep -qxF "input      $work/good/$f" manifest || fail "the manifest does not name $f"
  grep -qxF "           $(stat -c %s "good/$f") bytes, sha256 $(sha256sum <"good/$f" | cut -d' ' -f1)" manifest ||
    fail "the manifest lacks $f's size and SHA-256"
  grep -qE "^           payload $name: $packed bytes packed, [0-9]+\.[0-9]% of the file$" manifest ||
    fail "the manifest does not give payload $name as $packed bytes"
done
grep -qxF "output     $work/out.exe" manifest || fail "the manifest does not name the output"
grep -qxF "bytes      $(stat -c %s out.exe)" manifest || fail "the manifest lacks the output's size"
grep -qxF "sha256     $(sha256sum <out.exe | cut -d' ' -f1)" manifest || fail "the manifest lacks the output's SHA-256"
grep -qxF "signed     no" manifest || fail "the manifest does not say unsigned"
"$ybsetup" good --stub "$stub" -o quiet.exe -q >stdout 2>&1 || fail "-q failed"
[ ! -s stdout ] || fail "-q printed: $(cat stdout)"
cmp -s quiet.exe out.exe || fail "two runs on the same files differ"
"$ybsetup" good --stub "$stub" -o verbose.exe -v >/dev/null 2>err || fail "-v failed"
grep -q "^ybsetup: packing .*KALDRA_NIMWEN.EXE into payload EXE at level 9$" err || fail "-v does not say what it packs"
"$ybsetup" good --stub "$stub" -o level1.exe -1 -q || fail "-1 failed"
cmp -s level1.exe out.exe && fail "-1 gives the same bytes as -9"

#--- The output: replaced only with -f, all or nothing
before=$(sha256sum <out.exe)
"$ybsetup" good --stub "$stub" -o out.exe >/dev/null 2>err && fail "an existing output was replaced without -f"
grep -qxF "ybsetup: out.exe exists: give -f to replace it, or another name with -o" err || fail "no hint to -f: $(cat err)"
[ "$(sha256sum <out.exe)" = "$before" ] || fail "the refused run changed the output"
"$ybsetup" good --stub "$stub" -o level1.exe -f -q || fail "-f did not replace the output"
cmp -s level1.exe out.exe || fail "-f did not write the output anew"
# A run with -f that fails late (a payload that is not the file's) leaves
# the old output as it was and no temporary file behind.
mkdir -p wrong
for pair in KALDRA_NIMWEN.EXE:SCR2 KALDRA_NIMWEN.EXE:EXE _config.med:CFG; do
  "$ybpack" -q -9 "good/${pair%%:*}" -o "wrong/${pair#*:}.yb" || fail "ybpack"
done
# Both ways of writing: an unnamed file, and a named temporary where the file
# system has no unnamed ones (YBPACK_NO_TMPFILE).
cp out.exe kept.exe
unset YBPACK_NO_TMPFILE
for way in "" YBPACK_NO_TMPFILE=1; do
  # shellcheck disable=SC2086  # no word, or the one setting
  env $way "$ybsetup" good --stub "$stub" --payloads wrong -o kept.exe -f >/dev/null 2>err &&
    fail "a wrong payload was taken"
  grep -qx "ybsetup: wrong/SCR2.yb: does not unpack to good/md_scr2.mbl (20000 bytes, the file has 3000)" err ||
    fail "the wrong payload is not named: $(cat err)"
  cmp -s kept.exe out.exe || fail "the failed run changed the output"
done
# (the temporaries of tools/common are hidden files when not unnamed ones)
[ -z "$(find . -maxdepth 1 -name '.?*')" ] || fail "left behind: $(find . -maxdepth 1 -name '.?*')"
# The payloads made already, when right, give the same bytes as packing.
mkdir -p made
for pair in md_scr2.mbl:SCR2 KALDRA_NIMWEN.EXE:EXE _config.med:CFG; do
  "$ybpack" -q -9 "good/${pair%%:*}" -o "made/${pair#*:}.yb"
done
"$ybsetup" good --stub "$stub" --payloads made -o made.exe -q || fail "--payloads failed"
cmp -s made.exe out.exe || fail "--payloads gives other bytes than packing"
# The outputs read by pefile as well (tests/support/check_pe.py).
"$src/tests/support/check_pe.py" setup --stub "$stub" --game good --payloads made out.exe ||
  fail "pefile finds the output faulty"
"$src/tests/support/check_pe.py" setup --stub "$stub" --game good level1.exe || fail "pefile finds the -1 output faulty"

#--- What it refuses: one line each (a fixed string), exit 1, no output
folder none 'rm -f md_scr2.mbl KALDRA_NIMWEN.EXE _config.med'
folder case 'mv KALDRA_NIMWEN.EXE kaldra_nimwen.exe'
folder empty ': >_config.med'
folder dir 'rm md_scr2.mbl && mkdir md_scr2.mbl'
folder large "truncate -s $((limit + 1)) KALDRA_NIMWEN.EXE"
folder huge 'truncate -s 2147483648 KALDRA_NIMWEN.EXE'
folder text 'echo "not a program" >KALDRA_NIMWEN.EXE'
folder x64 'program_headers "\x64\x86" >KALDRA_NIMWEN.EXE'
folder nope 'printf "MZ%58s\x00\x01\0\0" "" >KALDRA_NIMWEN.EXE'
: >plain-file
if "$src/tests/trust/test_certificates.sh" certs "Throwaway Stub Signer" >/dev/null 2>&1 &&
   osslsigncode sign -certs certs/cert.pem -key certs/key.pem -h sha256 -in "$stub" -out signed-stub.exe \
     >/dev/null 2>&1; then
  :
else
  fail "cannot sign a copy of the stub"
fi
# le32 FILE OFFSET: the 32-bit field there.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# The certificate table's size, from the security directory's entry.
certificates=$(le32 signed-stub.exe $(($(le32 signed-stub.exe 60) + 24 + 96 + 4 * 8 + 4)))

usage="usage: ybsetup GAME_FILES_DIR [-o OUT.exe] [--stub STUB.exe] [-f] [-q|-v] [-1..-9] [--allow-empty] [--allow-any-exe] [--payloads DIR] (--help for help)"
# name | arguments (@STUB@: the build's stub) | expected stderr, each line
# after "ybsetup: ". The game files are checked before the stub is looked for.
cases=(
  "no folder|nowhere|game files folder nowhere does not exist: give the folder that holds md_scr2.mbl, KALDRA_NIMWEN.EXE and _config.med"
  "a file for the folder|plain-file|game files folder plain-file is a file, not a folder: give the folder that holds the three game files"
  "every missing name at once|none|none/md_scr2.mbl: missing; the game file must be there under exactly this name
none/KALDRA_NIMWEN.EXE: missing; the game file must be there under exactly this name
none/_config.med: missing; the game file must be there under exactly this name"
  "a name in another case|case/|case/KALDRA_NIMWEN.EXE: missing; found kaldra_nimwen.exe; the file must be named KALDRA_NIMWEN.EXE"
  "an empty file|empty|empty/_config.med: empty (0 bytes); SETUP.exe would empty the player's file and report success. If that is meant, give --allow-empty"
  "a folder in a file's place|dir|dir/md_scr2.mbl: is a folder; it must be the game file itself"
  "a file too large to install|large|large/KALDRA_NIMWEN.EXE: $((limit + 1)) bytes, larger than SETUP.exe can install: a game file may have at most $limit bytes (256.0 MiB)"
  "a file beyond the format|huge|huge/KALDRA_NIMWEN.EXE: 2147483648 bytes, more than a payload can hold: its lengths are signed 32-bit, at most 2147483647 bytes"
  "a text file as the program|text|text/KALDRA_NIMWEN.EXE: not a 32-bit Windows program (no MZ header); SETUP.exe would install it as the game's program. If that is meant, give --allow-any-exe"
  "a 64-bit program|x64|x64/KALDRA_NIMWEN.EXE: not a 32-bit Windows program (a program for machine 0x8664, where 32-bit x86 is 0x14c); SETUP.exe would install it as the game's program. If that is meant, give --allow-any-exe"
  "an MZ header leading nowhere|nope|nope/KALDRA_NIMWEN.EXE: not a 32-bit Windows program (no PE header at 0x100, where its MZ header points); SETUP.exe would install it as the game's program. If that is meant, give --allow-any-exe"
  "any program allowed, the stub next|text --allow-any-exe --stub nowhere.exe|no stub at nowhere.exe: give the updater's stub with --stub STUB.exe (the Windows build makes it as app/setup-stub.exe)"
  "no stub beside ybsetup|good|no stub at $(dirname "$ybsetup")/setup-stub.exe: give the updater's stub with --stub STUB.exe (the Windows build makes it as app/setup-stub.exe)"
  "a stub that is no program|good --stub good/_config.med|good/_config.med: not a 32-bit Windows program that can take resources (no MZ header)"
  "a finished SETUP.exe as the stub|good --stub $setup|$setup: already carries the payload SCR2: give the stub setup-stub.exe, not a finished SETUP.exe"
  "a signed stub|good --stub signed-stub.exe|signed-stub.exe: signed (a certificate table of $certificates bytes): give the unsigned stub and sign after ybsetup"
  "no folder for the output|good -o nodir/out.exe|cannot create the output (No such file or directory): nodir/out.exe"
  "payloads missing|good --stub @STUB@ --payloads nowhere|nowhere/SCR2.yb: no such payload (--payloads names the folder of SCR2.yb, EXE.yb and CFG.yb)"
  "a level out of range|good -0|$usage"
  "two folders|good good|$usage"
  "an unknown option|good --allow-any|$usage"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name arguments expected <<<"$row"
  expected=${row#*|*|}
  arguments=${arguments//@STUB@/$stub}
  rm -f refused.exe
  output=(-o refused.exe)
  [[ " $arguments " != *" -o "* ]] || output=()
  # shellcheck disable=SC2086  # the arguments' words
  "$ybsetup" $arguments "${output[@]}" >stdout 2>err
  code=$?
  [ "$code" = 1 ] || fail "$name: exit $code, expected 1"
  [ "$(cat err)" = "$(sed 's/^/ybsetup: /' <<<"$expected")" ] ||
    fail "$name: stderr is
$(cat err)
expected
$(sed 's/^/ybsetup: /' <<<"$expected")"
  [ ! -e refused.exe ] || fail "$name: an output was written"
done
# An empty file is taken when asked for, and so is any program.
"$ybsetup" empty --allow-empty --stub "$stub" -o empty.exe -q || fail "--allow-empty did not take the empty file"
"$ybsetup" x64 --allow-any-exe --stub "$stub" -o x64.exe -q || fail "--allow-any-exe did not take the 64-bit program"
"$src/tests/support/check_pe.py" setup --stub "$stub" --game empty empty.exe || fail "pefile finds the output faulty"

#--- --help, --version
"$ybsetup" --help >help 2>err || fail "--help failed"
[ ! -s err ] || fail "--help wrote to stderr"
for want in "Usage: ybsetup GAME_FILES_DIR [OPTIONS]" "  --allow-any-exe   accept a KALDRA_NIMWEN.EXE that is not a 32-bit Windows" \
            "  --payloads DIR    take the payloads SCR2.yb, EXE.yb and CFG.yb made already" "Example:" \
            "Exit status: 0 when SETUP.exe was written; 1 when anything was refused or" "    SETUP.exe can install (256.0 MiB);"; do
  grep -qxF -- "$want" help || fail "--help lacks \"$want\""
done
for option in -o -f --stub --payloads -1 --allow-empty --allow-any-exe -q -v --help --version; do
  grep -q -- "^  .*$option\b" help || fail "--help does not explain $option"
done
"$ybsetup" -h | cmp -s - help || fail "-h is not --help"
version=$("$ybsetup" --version) || fail "--version failed"
[[ "$version" =~ ^ybsetup\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
[ "$("$ybsetup" -V)" = "$version" ] || fail "-V is not --version"
# The man page: no groff warnings, and every option of --help.
if command -v groff >/dev/null; then
  groff -man -ww -z "$src/tools/ybsetup.1" 2>err && [ ! -s err ] || fail "ybsetup.1 has warnings: $(cat err)"
  groff -man -Tascii -P-cbou "$src/tools/ybsetup.1" >man.txt 2>/dev/null
  for option in $(grep -oE '^  +--?[A-Za-z0-9][a-z-]*' help | tr -d ' ' | sort -u); do
    grep -qe "$option" man.txt || fail "ybsetup.1 does not mention $option"
  done
fi

#--- The texts follow the locale
LANG=ja_JP.UTF-8 "$ybsetup" none --stub "$stub" -o refused.exe 2>err
grep -qxF "ybsetup: none/_config.med: ありません。ゲームファイルはちょうどこの名前で置いてください" err ||
  fail "no Japanese line under ja_JP: $(cat err)"

[ "$status" = 0 ] && { cd / && rm -rf "$work"; }
exit "$status"
