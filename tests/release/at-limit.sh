#!/bin/bash
# SETUP.exe with all three game files of exactly the largest size the build
# accepts installs them under Wine; one byte more is refused at configure
# time, naming the file and the limit.
#
#   at-limit.sh BINARY_DIR LIMIT_DIR LIMIT INSTALL_RUN WINE_RUN DEMO_DRIVER SOURCE_DIR TOOLCHAIN_FILE
#
# The large files are removed afterwards.
set -uo pipefail
[ $# -eq 8 ] || { echo "usage: at-limit.sh BINARY_DIR LIMIT_DIR LIMIT INSTALL_RUN WINE_RUN DEMO_DRIVER SOURCE_DIR TOOLCHAIN_FILE" >&2; exit 2; }
binary=$1 dir=$2 limit=$3 install_run=$4 wine_run=$5 driver=$6 src=$7 toolchain=$8
status=0
trap 'rm -rf "$dir/game" "$dir"/*.yb "$dir/app" "$dir/over" "$dir/run"' EXIT

start=$SECONDS
echo "=== SETUP.exe with three game files of $limit bytes"
cmake --build "$binary" --target setup_at_limit >"$dir.build.log" 2>&1 ||
  { tail -n 20 "$dir.build.log"; echo "FAIL: building SETUP.exe at the limit"; exit 1; }
echo "built $(stat -c %s "$dir/app/SETUP.exe") bytes in $((SECONDS - start)) s"
"$install_run" "$wine_run" "$driver" "$dir/app/SETUP.exe" "$dir/game" "$dir/run" 300 || status=1
# Read by pefile as well: sizes near the 32-bit fields' reach, the payloads' bytes.
"$src/tests/support/check_pe.py" setup --stub "$binary/app/setup-stub.exe" --game "$dir/game" --payloads "$dir" \
  "$dir/app/SETUP.exe" || status=1

echo "=== one byte over the limit, at configure time"
over=$dir/over
mkdir -p "$over/files"
printf 'script' >"$over/files/md_scr2.mbl"
printf 'config' >"$over/files/_config.med"
# The headers of a 32-bit x86 program ("MZ", e_lfanew 0x40, "PE\0\0", 0x14c),
# zeros to the limit.
printf 'MZ%58s\x40\0\0\0PE\0\0\x4c\x01' '' >"$over/files/KALDRA_NIMWEN.EXE"
truncate -s "$limit" "$over/files/KALDRA_NIMWEN.EXE"
cmake -DGAME_FILES_DIR="$over/files" -P "$src/cmake/GameFiles.cmake" >/dev/null 2>&1 ||
  { echo "FAIL: a game file of exactly $limit bytes is refused"; status=1; }
truncate -s $((limit + 1)) "$over/files/KALDRA_NIMWEN.EXE"
if cmake -S "$src" -B "$over/tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGAME_FILES_DIR="$over/files" \
     >"$over/configure.log" 2>&1; then
  echo "FAIL: the configure step accepts a game file of $((limit + 1)) bytes"
  status=1
elif grep -q "KALDRA_NIMWEN.EXE: $((limit + 1)) bytes, larger than SETUP.exe can install: a game file may have at most $limit bytes" \
       "$over/configure.log"; then
  grep "larger than SETUP.exe" "$over/configure.log"
else
  cat "$over/configure.log"
  echo "FAIL: the configure step fails without naming the file and the limit"
  status=1
fi
[ ! -e "$over/tree/app/SETUP.exe" ] || { echo "FAIL: a SETUP.exe was made"; status=1; }
echo "=== $((SECONDS - start)) s in all"
exit "$status"
