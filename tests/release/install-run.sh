#!/bin/bash
# One real update by SETUP.exe under Wine, on a throwaway installation of
# older game files, driven by demo_driver as a person would: the click on
# "アップデート開始", the completion dialog confirmed, exit code 0, and then
# each of the three files equal, byte for byte, to the one in GAME_FILES_DIR.
#
#   install-run.sh WINE_RUN DEMO_DRIVER SETUP.exe GAME_FILES_DIR WORK_DIR [WAIT_SECONDS]
#
# The installation goes into WORK_DIR/game (made afresh, removed after a
# pass); GameDir in the Wine prefix YB_WINEPREFIX points there during the run
# and is removed afterwards. WAIT_SECONDS: how long the update may take
# (default 60).
set -uo pipefail
[ $# -ge 5 ] && [ $# -le 6 ] ||
  { echo "usage: install-run.sh WINE_RUN DEMO_DRIVER SETUP.exe GAME_FILES_DIR WORK_DIR [WAIT_SECONDS]" >&2; exit 2; }
wine_run=$1 driver=$2 setup=$3 files_dir=$4 work=$5 wait=${6:-60}
files=(md_scr2.mbl KALDRA_NIMWEN.EXE _config.med)
key='HKCU\Software\ORVIK\KALDRA-NIMWEN'

windows_path() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

game=$work/game
rm -rf "$game"
mkdir -p "$game" || exit 1
for f in "${files[@]}"; do
  { yes "$f 1.00" || :; } | head -c 4096 >"$game/$f"
done
trap '"$wine_run" reg delete "$key" /v GameDir /f >/dev/null 2>&1' EXIT
"$wine_run" reg add "$key" /v GameDir /t REG_SZ /d "$(windows_path "$game")\\" /f >/dev/null ||
  { echo "install-run: cannot set GameDir" >&2; exit 1; }

start=$SECONDS
"$wine_run" --display 1024x768 "$driver" --setup="$(windows_path "$setup")" --wait="$wait"
status=$?
echo "install-run: demo_driver ended with $status after $((SECONDS - start)) s"

for f in "${files[@]}"; do
  if cmp -s "$game/$f" "$files_dir/$f"; then
    echo "$f: $(stat -c %s "$game/$f") bytes, equal to the game file"
  else
    echo "FAIL: $f ($(stat -c %s "$game/$f") bytes) differs from $files_dir/$f"
    status=1
  fi
done
left=$(find "$game" -mindepth 1 -maxdepth 1 | grep -v -F -x -e "$game/${files[0]}" -e "$game/${files[1]}" -e "$game/${files[2]}")
[ -z "$left" ] || { echo "FAIL: left in the game folder: $left"; status=1; }
[ "$status" = 0 ] && rm -rf "$game"
exit "$status"
