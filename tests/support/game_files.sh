# Game files for the shell tests of ybsetup and the build's checks. Sourced.

# program_headers [MACHINE]: the smallest headers of a Windows program on
# stdout: "MZ", e_lfanew 0x40 at 0x3C, "PE\0\0" there and the machine
# (two bytes as printf escapes; default \x4c\x01, 32-bit x86).
program_headers() { printf "MZ%58s\\x40\\0\\0\\0PE\\0\\0${1:-\\x4c\\x01}" ''; }

# game_folder DIR [EDIT...]: DIR with three small game files, the program
# with real headers; the EDIT commands then run inside DIR to spoil it.
game_folder() {
  local d=$1; shift
  mkdir -p "$d"
  printf 'script' >"$d/md_scr2.mbl"
  program_headers >"$d/KALDRA_NIMWEN.EXE"
  printf 'config' >"$d/_config.med"
  (cd "$d" && eval "${*:-:}")
}
