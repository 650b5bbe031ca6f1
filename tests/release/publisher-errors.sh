#!/bin/bash
# What scripts/build-setup answers to game files and settings that cannot
# make SETUP.exe: one table of cases, each a folder made here, its expected
# message, exit code 1, nothing made (no output, no build tree) and no CMake
# error block or call stack. A secret given as a setting reaches no
# program's command line (a cmake on PATH notes every one). The folder with
# ';', an unknown setting and a password setting are also given to the
# configure step itself, whose cache then holds no secret; and every setting
# that BUILD_DIR's cache declares is one the settings check knows.
#
#   publisher-errors.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE BUILD_DIR
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: publisher-errors.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE BUILD_DIR" >&2; exit 2; }
src=$1 work=$2 toolchain=$3 build=$4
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
folder loop 'rm md_scr2.mbl && ln -s md_scr2.mbl md_scr2.mbl'
folder dangling 'rm _config.med && ln -s gone/_config.med _config.med'
folder fifo 'rm _config.med && mkfifo _config.med'
secret=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

# Every command line of cmake, one argument a line, in $work/argv.
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<EOF
#!/bin/bash
printf '%s\n' "\$@" >>'$work/argv'
exec '$(command -v cmake)' "\$@"
EOF
chmod +x "$work/bin/cmake"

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
  "symbolic link loop|$work/loop||$work/loop/md_scr2.mbl: is a symbolic link that leads back to itself (a loop); it must be the game file itself or a link to it"
  "symbolic link to nothing|$work/dangling||$work/dangling/_config.med: is a symbolic link to $work/dangling/gone/_config.med, which does not exist; it must be the game file itself or a link to it"
  "named pipe|$work/fifo||$work/fifo/_config.med: is a named pipe (FIFO), not a file; it must be the game file itself"
  "misspelt setting|$work/good|-DYB_SING_CERT=$work/cert.pem|YB_SING_CERT: no such setting; did you mean YB_SIGN_CERT?"
  "misspelt setting with a type|$work/good|-DYB_PACKLEVEL:STRING=5|YB_PACKLEVEL: no such setting; did you mean YB_PACK_LEVEL?"
  "password as a setting|$work/good|-DYB_SIGN_PASS=$secret|YB_SIGN_PASS: a password or PIN is never a setting (it would stay in CMakeCache.txt and on command lines): put it in a file only you can read and give -DYB_SIGN_PASS_FILE=FILE, or set the environment variable YB_SIGN_PASS for the build"
  "PIN as a setting|$work/good|-DYB_SIGN_PIN=$secret -DYB_SIGN_CERT=$work/cert.pem|YB_SIGN_PIN: a password or PIN is never a setting"
  "a known setting passes the check|$work/good|-DYB_ALLOW_ANY_GAME_EXE=ON -DYB_PACK_LEVEL=0|YB_PACK_LEVEL is \"0\": it must be a whole number from 1 to 9"
  "relative certificate path|$work/good|-DYB_SIGN_CERT=cert.pem -DYB_SIGN_KEY=$work/key.pem|YB_SIGN_CERT: give an absolute path or a pkcs11: URI, not cert.pem"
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
  *) read -r -a words <<<"$extra"; args+=("${words[@]}" -o "$out") ;;
  esac
  PATH=$work/bin:$PATH YB_SETUP_TREE=$work/tree$n "$build_setup" "${args[@]}" >"$work/stdout" 2>"$work/stderr"
  code=$?
  problems=()
  [ "$code" = 1 ] || problems+=("exit code $code, not 1")
  while IFS= read -r line; do
    grep -qF -- "$line" "$work/stderr" || problems+=("no line \"$line\"")
  done <<<"$expected"
  # One line a problem: no error block of CMake's, no call stack.
  ! grep -qE 'CMake Error|Call Stack|^ ' "$work/stderr" || problems+=("CMake's error block on stderr")
  [ "$(grep -c . "$work/stderr")" = "$(grep -c . <<<"$expected")" ] || problems+=("not one line a problem")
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

# The secrets given as settings went on no command line.
if grep -qF -- "$secret" "$work/argv"; then
  echo "FAIL a secret given as a setting is on cmake's command line"; status=1
else
  echo "ok   a secret given as a setting is on no command line ($(grep -c -- '^-P$' "$work/argv") cmake runs noted)"
fi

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

# The configure step refuses an unknown setting and a password at once, and
# writes neither into its cache.
if cmake -S "$src" -B "$work/settings" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DYB_SING_CERT=/x \
     -DYB_SIGN_PASS="$secret" >"$work/configure.log" 2>&1; then
  echo "FAIL configure with YB_SING_CERT and YB_SIGN_PASS succeeds"; status=1
else
  problems=()
  for line in "YB_SING_CERT: no such setting; did you mean YB_SIGN_CERT?" "YB_SIGN_PASS: a password or PIN is never a setting"; do
    grep -qF -- "$line" "$work/configure.log" || problems+=("no line \"$line\"")
  done
  ! grep -rqF -- "$secret" "$work/settings" "$work/configure.log" || problems+=("the password is kept in the tree or the log")
  ! grep -q '^YB_SING_CERT' "$work/settings/CMakeCache.txt" 2>/dev/null || problems+=("YB_SING_CERT stays in the cache")
  if [ ${#problems[@]} = 0 ]; then
    echo "ok   configure with YB_SING_CERT and YB_SIGN_PASS:"
    grep -F -e "no such setting" -e "never a setting" "$work/configure.log" | sed 's/^ */       /'
  else
    echo "FAIL configure with YB_SING_CERT and YB_SIGN_PASS:"
    printf '       %s\n' "${problems[@]}"
    sed 's/^/       log: /' "$work/configure.log"
    status=1
  fi
fi

# The settings check knows every setting the build declares (a setting of
# the build that it did not know would be refused).
declared=$(sed -n 's/^\(YB_[A-Z0-9_]*\):\([A-Z]*\)=.*/\1 \2/p' "$build/CMakeCache.txt" | awk '$2 != "INTERNAL" { print $1 }')
if [ -z "$declared" ]; then
  echo "FAIL no YB_ settings in $build/CMakeCache.txt"; status=1
elif unknown=$(cmake -DYB_GIVEN_SETTINGS="$(tr '\n' ';' <<<"$declared")" -P "$src/cmake/Settings.cmake" 2>/dev/null); then
  echo "ok   the settings check knows the $(wc -l <<<"$declared") settings the build declares"
else
  echo "FAIL the settings check refuses settings the build declares:"; sed 's/^/       /' <<<"$unknown"; status=1
fi
exit "$status"
