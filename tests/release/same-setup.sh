#!/bin/bash
# Two or more SETUP.exe made from the same sources and game files by
# different paths (the build, scripts/build-setup, ybsetup on the host or
# under Wine) must be the same bytes. Prints each one's size and SHA-256;
# for one that differs from the first, the first differing offsets.
#
#   same-setup.sh SETUP.exe SETUP.exe [SETUP.exe...]
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: same-setup.sh SETUP.exe SETUP.exe [SETUP.exe...]" >&2; exit 2; }
status=0
first=$1
for exe in "$@"; do
  if [ ! -f "$exe" ]; then
    echo "FAIL: $exe does not exist"
    status=1
    continue
  fi
  echo "$(sha256sum <"$exe" | cut -d' ' -f1)  $(stat -c %s "$exe") bytes  $exe"
  if [ "$exe" != "$first" ] && [ -f "$first" ] && ! cmp -s "$first" "$exe"; then
    echo "FAIL: $exe differs from $first in $(cmp -l "$first" "$exe" 2>/dev/null | wc -l) bytes; first differences (offset, octal bytes):"
    cmp -l "$first" "$exe" 2>&1 | head -n 10
    status=1
  fi
done
[ "$status" = 0 ] && echo "all $# are the same, byte for byte"
exit "$status"
