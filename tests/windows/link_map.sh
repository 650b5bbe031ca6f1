#!/bin/sh
# What the linker put into the updater's stub, read from its link map: no
# member of the unwinder (libgcc_eh), none of the C++ library's exception
# support (its eh_*.o, the verbose terminate handler), and no reference to
# a throw, a catch or the personality routine. The program is built without
# exceptions; a change that brings any of them back fails here.
#
#   link_map.sh SETUP_STUB_MAP
set -eu
map=$1
[ -s "$map" ] || { echo "no link map at $map" >&2; exit 1; }
found=$(grep -E 'libgcc_eh\.a\(|\((eh_[a-z_]+|vterminate)\.o\)|__cxa_(throw|begin_catch|allocate_exception)|_Unwind_|__gxx_personality' "$map" |
        sort -u) || true
if [ -n "$found" ]; then
    echo "the stub carries exception machinery:" >&2
    echo "$found" | head -20 >&2
    exit 1
fi
# The map is the stub's own: it names the program's libraries.
grep -q 'libyb_forms\.a' "$map" || { echo "$map is not the stub's link map" >&2; exit 1; }
