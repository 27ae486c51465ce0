#!/bin/sh
# CTest's Wine fixture: the prefix's session (tools/wine-env.sh) entered
# before a build's first Windows test and left after its last.
#   wine-session.sh enter|leave TOKEN
. "$(dirname "$0")/wine-env.sh"
case $1 in
enter) wine_session_enter "$2" ;;
leave) wine_session_leave "$2" ;;
*)
  echo "usage: wine-session.sh enter|leave TOKEN" >&2
  exit 2
  ;;
esac
