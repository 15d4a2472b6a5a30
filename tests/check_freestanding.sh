#!/bin/sh
# Fails when the core library needs a symbol from outside that is neither declared in the
# platform headers nor one of memcpy, memset and memmove.
# usage: check_freestanding.sh LIBRARY HEADER...
set -eu
library=$1
shift
defined=$(nm -C --defined-only "$library" | awk 'NF >= 3 { $1 = ""; $2 = ""; print }' |
    sed 's/^ *//; s/(.*//' | sort -u)
needed=$(nm -C -u "$library" | awk '$1 == "U" { $1 = ""; print }' | sed 's/^ *//; s/(.*//' |
    sort -u)
status=0
for symbol in $needed; do
    if printf '%s\n' "$defined" | grep -qxF "$symbol"; then continue; fi
    case $symbol in memcpy | memset | memmove) continue ;; esac
    if cat "$@" | grep -qE "(^|[^A-Za-z0-9_])$symbol([^A-Za-z0-9_]|$)"; then continue; fi
    echo "core needs $symbol from outside"
    status=1
done
count=$(printf '%s\n' "$needed" | grep -c . || true)
[ "$status" -eq 0 ] && echo "core needs $count symbols, all from the platform or memcpy/memset/memmove"
exit $status
