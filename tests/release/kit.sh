#!/bin/bash
# The kit for publishers on Windows: it holds exactly ybsetup.exe, ybpack.exe,
# setup-stub.exe and README.txt, in its folder and in its zip alike (the same
# bytes); and its ybsetup.exe, run under Wine as a publisher runs it from the
# kit's folder (the stub found beside it, no --stub), on game files in a
# folder with a Japanese name, writes into a Japanese-named folder the same
# SETUP.exe as the build's; pefile reads the stub and that SETUP.exe.
#
#   kit.sh KIT_DIR KIT_ZIP WINE_RUN GAME_DIR SETUP.exe WORK
set -uo pipefail
[ $# -eq 6 ] || { echo "usage: kit.sh KIT_DIR KIT_ZIP WINE_RUN GAME_DIR SETUP.exe WORK" >&2; exit 2; }
kit=$1 zip=$2 wine_run=$3 game=$4 expected=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

contents="README.txt setup-stub.exe ybpack.exe ybsetup.exe"
[ "$(cd "$kit" && ls | sort | tr '\n' ' ' | sed 's/ $//')" = "$contents" ] ||
  fail "the kit's folder holds $(cd "$kit" && ls | tr '\n' ' '), not $contents"
rm -rf "$work" && mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
[ "$(cd "$work/unzipped" && ls | sort | tr '\n' ' ' | sed 's/ $//')" = "$contents" ] ||
  fail "the zip holds $(cd "$work/unzipped" && ls | tr '\n' ' '), not $contents"
for f in $contents; do
  cmp -s "$kit/$f" "$work/unzipped/$f" || fail "$f in the zip differs from the kit's folder"
done
grep -q $'\r$' "$kit/README.txt" || fail "README.txt does not have Windows line ends"
grep -q 'signtool' "$kit/README.txt" || fail "README.txt does not say how to sign"

# A publisher's run: the unzipped kit, Japanese folder names.
files="$work/ゲーム ファイル"
mkdir -p "$files" "$work/出力"
cp "$game"/* "$files/"
windows_path() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
"$wine_run" "$work/unzipped/ybsetup.exe" "$(windows_path "$files")" -o "$(windows_path "$work/出力/SETUP.exe")" -q ||
  fail "the kit's ybsetup.exe failed"
"$here/same-setup.sh" "$expected" "$work/出力/SETUP.exe" || fail "the kit's ybsetup.exe made another SETUP.exe"
# The kit's stub and what its ybsetup.exe made of it, read by pefile as well.
"$here/../support/check_pe.py" stub "$kit/setup-stub.exe" || fail "pefile finds the kit's stub faulty"
"$here/../support/check_pe.py" setup --stub "$kit/setup-stub.exe" --game "$files" "$work/出力/SETUP.exe" ||
  fail "pefile finds the kit's SETUP.exe faulty"
echo "the kit: $contents; its ybsetup.exe makes the build's SETUP.exe"
