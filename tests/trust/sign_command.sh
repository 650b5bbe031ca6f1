#!/bin/bash
# A publisher's own signing command, as the signing test gives it to the
# build: signs FILE.exe in place with osslsigncode, the key's password from
# the environment variable YB_SIGN_PASS.
#   sign_command.sh ARGS_LOG CERT KEY [NOTE...] FILE.exe
# Every argument it was given goes to ARGS_LOG, one a line, so that the test
# sees them as the build passed them.
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: sign_command.sh ARGS_LOG CERT KEY [NOTE...] FILE.exe" >&2; exit 2; }
printf '%s\n' "$@" >"$1"
cert=$2 key=$3 file=${!#}
printf '%s' "${YB_SIGN_PASS:-}" |
  osslsigncode sign -certs "$cert" -key "$key" -readpass /dev/stdin -h sha256 \
    -in "$file" -out "$file.signed" >/dev/null || exit 1
mv -f "$file.signed" "$file"
