#!/bin/bash
# Builds SETUP.exe twice from the same sources and game files, each time in a
# fresh build tree at another path (only what SETUP.exe needs), and compares
# the two: the same bytes, and neither names a folder of the build machine.
#   reproducible.sh SOURCE_DIR TREES_DIR TOOLCHAIN_FILE BUILD_TYPE GAME_FILES_DIR PACK_LEVEL
# The trees stay in TREES_DIR (its second tree is signed by signing.sh).
# YB_BUILD_JOBS: parallel build jobs (default: the number of processors).
set -uo pipefail
[ $# -eq 6 ] || { echo "usage: reproducible.sh SOURCE_DIR TREES_DIR TOOLCHAIN_FILE BUILD_TYPE GAME_FILES_DIR PACK_LEVEL" >&2; exit 2; }
src=$1 trees=$2 toolchain=$3 type=$4 game=$5 level=$6
jobs=${YB_BUILD_JOBS:-$(nproc)}

first=$trees/a
second=$trees/elsewhere/the-second-tree

build() {
  local tree=$1 start=$SECONDS
  mkdir -p "$(dirname "$tree")"
  if ! { cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DGAME_FILES_DIR="$game" -DYB_PACK_LEVEL="$level" &&
         cmake --build "$tree" --target setup_app -j "$jobs"; } >"$tree.log" 2>&1; then
    tail -n 40 "$tree.log"
    echo "reproducible: the build in $tree failed" >&2
    return 1
  fi
  echo "built $tree/app/SETUP.exe ($(stat -c %s "$tree/app/SETUP.exe") bytes) in $((SECONDS - start)) s"
}

rm -rf "$trees"
build "$first" && build "$second" || exit 1

status=0
if cmp -s "$first/app/SETUP.exe" "$second/app/SETUP.exe"; then
  echo "the two builds are the same, byte for byte: sha256 $(sha256sum <"$first/app/SETUP.exe" | cut -d' ' -f1)"
else
  echo "FAIL: the two builds differ in $(cmp -l "$first/app/SETUP.exe" "$second/app/SETUP.exe" 2>/dev/null | wc -l) bytes; first differences (offset, octal bytes):"
  cmp -l "$first/app/SETUP.exe" "$second/app/SETUP.exe" 2>&1 | head -n 10
  status=1
fi

# Folders of this machine: the sources and the build trees.
for exe in "$first/app/SETUP.exe" "$second/app/SETUP.exe"; do
  for folder in "$src" "$trees" "$first" "$second"; do
    if LC_ALL=C grep -qaF -- "$folder" "$exe"; then
      echo "FAIL: $exe names $folder"
      status=1
    fi
  done
done
exit "$status"
