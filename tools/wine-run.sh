#!/bin/sh
# Runs a Windows test program under Wine: wine-run.sh 32|64 program [args...]
bits=$1
shift
. "$(dirname "$0")/wine-env.sh"
wine_session_display
if [ "$bits" = 64 ]; then exec /usr/lib/wine/wine64 "$@"; else exec /usr/lib/wine/wine "$@"; fi
