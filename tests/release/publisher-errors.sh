#!/bin/bash
# What scripts/build-setup answers to game files and settings that cannot
# make SETUP.exe: one table of cases, each a folder made here, its expected
# message, exit code 1, and nothing made (no output, no build tree). The
# folder with ';' is also given to the configure step itself.
#
#   publisher-errors.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: publisher-errors.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE" >&2; exit 2; }
src=$1 work=$2 toolchain=$3
build_setup=$src/scripts/build-setup
limit=$(sed -n 's/^set(YB_GAME_FILE_LIMIT \([0-9]*\)).*/\1/p' "$src/cmake/GameFiles.cmake")
[ -n "$limit" ] || { echo "FAIL: no YB_GAME_FILE_LIMIT in cmake/GameFiles.cmake"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# A folder with the three game files, small; `edit` then spoils it.
#   folder NAME [edit commands run inside it]
folder() {
  local d=$work/$1; shift
  mkdir -p "$d"
  printf 'script' >"$d/md_scr2.mbl"
  # The headers of a 32-bit x86 program: "MZ", e_lfanew 0x40, "PE\0\0", 0x14c.
  printf 'MZ%58s\x40\0\0\0PE\0\0\x4c\x01' '' >"$d/KALDRA_NIMWEN.EXE"
  printf 'config' >"$d/_config.med"
  (cd "$d" && eval "${*:-:}")
}
folder good
folder none 'rm -f md_scr2.mbl KALDRA_NIMWEN.EXE _config.med'
folder case 'mv KALDRA_NIMWEN.EXE kaldra_nimwen.exe'
folder empty ': >_config.med'
folder dir 'rm md_scr2.mbl && mkdir md_scr2.mbl'
folder large "truncate -s $((limit + 1)) KALDRA_NIMWEN.EXE"
folder huge 'truncate -s 2147483648 KALDRA_NIMWEN.EXE'
folder 'semi;colon'
folder text 'echo "not a program" >KALDRA_NIMWEN.EXE'

# name | folder | extra arguments | expected message (a fixed string, one per line)
cases=(
  "missing folder|$work/nowhere||$work/nowhere does not exist: give the folder that holds md_scr2.mbl, KALDRA_NIMWEN.EXE and _config.med"
  "every missing name at once|$work/none||$work/none/md_scr2.mbl: missing; the game file must be there under exactly this name
$work/none/KALDRA_NIMWEN.EXE: missing; the game file must be there under exactly this name
$work/none/_config.med: missing; the game file must be there under exactly this name"
  "name in another case|$work/case||KALDRA_NIMWEN.EXE: missing; found kaldra_nimwen.exe; the file must be named KALDRA_NIMWEN.EXE"
  "empty file|$work/empty||$work/empty/_config.med: empty (0 bytes); SETUP.exe would empty the player's file and report success. If that is meant, configure with -DYB_ALLOW_EMPTY_GAME_FILES=ON"
  "folder in a file's place|$work/dir||$work/dir/md_scr2.mbl: is a folder; it must be the game file itself"
  "one byte over the size limit|$work/large||$work/large/KALDRA_NIMWEN.EXE: $((limit + 1)) bytes, larger than SETUP.exe can install: a game file may have at most $limit bytes"
  "beyond the format's lengths|$work/huge||$work/huge/KALDRA_NIMWEN.EXE: 2147483648 bytes, more than a payload can hold: its lengths are signed 32-bit, at most 2147483647 bytes"
  "text file as the program|$work/text||$work/text/KALDRA_NIMWEN.EXE: not a 32-bit Windows program (no MZ header); SETUP.exe would install it as the game's program. If that is meant, configure with -DYB_ALLOW_ANY_GAME_EXE=ON"
  "semicolon in the path|$work/semi;colon||GAME_FILES_DIR $work/semi;colon has a ';' in its path, which the build cannot carry: move the files to a folder whose path has none"
  "level above 9|$work/good|-DYB_PACK_LEVEL=12|YB_PACK_LEVEL is \"12\": it must be a whole number from 1 to 9"
  "level 0|$work/good|-DYB_PACK_LEVEL=0|YB_PACK_LEVEL is \"0\": it must be a whole number from 1 to 9"
  "level not a number|$work/good|-DYB_PACK_LEVEL=9x|YB_PACK_LEVEL is \"9x\": it must be a whole number from 1 to 9"
  "level and file at once|$work/empty|-DYB_PACK_LEVEL=-3|_config.med: empty (0 bytes)
YB_PACK_LEVEL is \"-3\": it must be a whole number from 1 to 9"
  "output exists|$work/good|-o $work/exists.exe|$work/exists.exe exists: give -f to replace it, or another name with -o"
  "output folder missing|$work/good|-o $work/no/such/SETUP.exe|the folder $work/no/such does not exist"
)

status=0
printf 'old' >"$work/exists.exe"
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name dir extra expected <<<"$row"
  expected=${row#*|*|*|}
  n=$((n + 1))
  out=$work/out$n.exe
  args=("$dir")
  case "$extra" in
  -o*) out=${extra#-o }; args+=(-o "$out") ;;
  "") args+=(-o "$out") ;;
  *) args+=("$extra" -o "$out") ;;
  esac
  YB_SETUP_TREE=$work/tree$n "$build_setup" "${args[@]}" >"$work/stdout" 2>"$work/stderr"
  code=$?
  problems=()
  [ "$code" = 1 ] || problems+=("exit code $code, not 1")
  while IFS= read -r line; do
    grep -qF -- "$line" "$work/stderr" || problems+=("no line \"$line\"")
  done <<<"$expected"
  if [ "$name" = "output exists" ]; then
    [ "$(cat "$work/exists.exe")" = old ] || problems+=("the existing output was changed")
  elif [ -e "$out" ]; then
    problems+=("$out was made")
  fi
  [ ! -e "$work/tree$n" ] || problems+=("a build tree was made")
  if [ ${#problems[@]} = 0 ]; then
    echo "ok   $name"
    sed 's/^/       /' "$work/stderr"
  else
    echo "FAIL $name:"
    printf '       %s\n' "${problems[@]}"
    sed 's/^/       stderr: /' "$work/stderr"
    status=1
  fi
done

# An empty file is made when the publisher asks for it.
if cmake -DGAME_FILES_DIR="$work/empty" -DYB_ALLOW_EMPTY_GAME_FILES=ON -P "$src/cmake/GameFiles.cmake" >/dev/null 2>&1; then
  echo "ok   empty file with YB_ALLOW_EMPTY_GAME_FILES=ON is accepted"
else
  echo "FAIL empty file with YB_ALLOW_EMPTY_GAME_FILES=ON is refused"; status=1
fi

# Any program is taken when the publisher asks for it.
if cmake -DGAME_FILES_DIR="$work/text" -DYB_ALLOW_ANY_GAME_EXE=ON -P "$src/cmake/GameFiles.cmake" >/dev/null 2>&1; then
  echo "ok   text file as the program with YB_ALLOW_ANY_GAME_EXE=ON is accepted"
else
  echo "FAIL text file as the program with YB_ALLOW_ANY_GAME_EXE=ON is refused"; status=1
fi

# The configure step gives the same answer as build-setup, not an internal error.
if cmake -S "$src" -B "$work/configured" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
     -DGAME_FILES_DIR="$work/semi;colon" >"$work/configure.log" 2>&1; then
  echo "FAIL configure with ';' in GAME_FILES_DIR succeeds"; status=1
elif grep -qF "GAME_FILES_DIR $work/semi;colon has a ';' in its path" "$work/configure.log"; then
  echo "ok   configure with ';' in GAME_FILES_DIR:"
  grep -F "has a ';'" "$work/configure.log" | sed 's/^ */       /'
else
  echo "FAIL configure with ';' in GAME_FILES_DIR:"; sed 's/^/       /' "$work/configure.log"; status=1
fi
exit "$status"
