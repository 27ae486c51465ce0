#!/usr/bin/env bash
# Takes a picture of each of the plug-in's dialogs in English and Japanese,
# as Wine draws them under an X server of its own (Xvfb), into docs/images/:
# settings-en.png, settings-ja.png, about-en.png, about-ja.png.
# The dialogs run in a Wine desktop window, so that Wine draws their title
# bars too (with no window manager on the X server, nothing else would).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j 6 --target vellic_plugin dialog_shot plugin_test_locales

# A prefix of its own: the test prefix keeps windows on the X server itself.
export WINEPREFIX="$repo/build/shots-prefix"
. tools/wine-env.sh
wine_start
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Shots /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Shots /d 800x600 /f >/dev/null 2>&1

# Where a user keeps it, with the covers of v2.4 tags, of every format and
# every picture turned on.
plugins="$WINEPREFIX/drive_c/Program Files/Viewer/plugins"
mkdir -p "$plugins"
cp build/win32/plugin/vellic.spi "$plugins/"
printf '[vellic]\r\nid3v24=1\r\nallformats=1\r\nallpictures=1\r\n' >"$plugins/vellic.ini"

out="$repo/docs/images"
mkdir -p "$out"
export LOCPATH="$repo/build/win32/tests/plugin/locales"
for language in en ja; do
  case $language in
    en) locale=en_US.UTF-8 ;;
    ja) locale=ja_JP.UTF-8 ;;
  esac
  for dialog in settings about; do
    fnc=1
    [ "$dialog" = about ] && fnc=0
    coproc SHOT {
      LC_ALL=$locale /usr/lib/wine/wine build/win32/tools/dialog_shot.exe \
        'C:\Program Files\Viewer\plugins\vellic.spi' "$fnc" 2>/dev/null
    }
    if ! read -r -t 60 x y width height <&"${SHOT[0]}"; then
      echo "screenshots: the $dialog dialog ($language) did not come up" >&2
      exit 1
    fi
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$out/$dialog-$language.png"
    echo >&"${SHOT[1]}"
    wait "$SHOT_PID" || true
    echo "screenshots: $out/$dialog-$language.png"
  done
done
