#!/bin/bash
# Takes docs/alarm-time.png, docs/alarm-message.png, docs/silence-times.png
# (the three dialogs, opened from the popup menu and typed into) and
# docs/alarm-menu.png (the Alarm submenu afterwards) from the real program on
# Xvfb with openbox, so that the dialogs have their title bars; then, in a
# second run with the wall clock set by libfaketime, docs/alarm-firing.png.
# Usage: tests/alarm/make-screenshots.sh BUILD_DIR
set -eu
command -v openbox >/dev/null || { echo 'needs openbox (apt-get install --no-install-recommends openbox)' >&2; exit 1; }
build=$(cd "${1:?build dir}" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
tmp=$(mktemp -d)
for n in $(seq 150 250); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=$n; break; }; done
Xvfb :$disp -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$disp ] && break; sleep 0.1; done
export DISPLAY=:$disp QT_QPA_PLATFORM=xcb HOME=$tmp XDG_CONFIG_HOME=$tmp/config \
  XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run HORAVOX_CHARACTERS=$build/characters
mkdir -p "$tmp/config/Horavox" "$tmp/run"; chmod 700 "$tmp/run"
printf '[Data]\nFormX=7200\nFormY=4500\nAnnounce=90\n' > "$tmp/config/Horavox/Horavox.conf"
openbox >"$tmp/openbox.log" 2>&1 & wm=$!
"$build/horavox" >/dev/null 2>&1 & prog=$!
trap 'kill $prog $wm $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 9

# Right button on the clock face, then keys in the popup menu.
menu() { xdotool mousemove 530 322 click 3; sleep 0.8; for k in "$@"; do xdotool key "$k"; sleep 0.25; done; }
# The window titled $1 with its frame, cropped from the screen.
shot() {
  local id x y w h l r t b
  id=$(xdotool search --onlyvisible --name "^$1\$" | head -1)
  # (xwininfo, not xdotool: xdotool counts the frame into a framed window's position)
  x=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$id" | sed -n 's/.*Width: *//p')
  h=$(xwininfo -id "$id" | sed -n 's/.*Height: *//p')
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  sleep 0.5
  import -window root -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$docs/$2"
}

menu Down Down Down Down Right Return; sleep 1
xdotool type 7; xdotool key Tab; xdotool type 5; sleep 0.3
shot "Alarm settings" alarm-time.png
xdotool key Return; sleep 1

menu Down Down Down Down Right Down Return; sleep 1
xdotool type 'Time to get up, the bus leaves at half past seven!'; sleep 0.3
shot "Change alarm message" alarm-message.png
xdotool key Return; sleep 1

menu Down Down Down Return; sleep 1
xdotool type 23; xdotool key Tab; xdotool type 7; sleep 0.3
shot "Sleep Time Settings" silence-times.png
xdotool key Return; sleep 1

menu Down Down Down Down Right; sleep 0.8
import -window root -crop 700x240+400+292 +repage "$docs/alarm-menu.png"
xdotool key Escape Escape

kill $prog; wait $prog 2>/dev/null || true

# The alarm going off at 07:05, 15 s after the start, the character at the clock by then.
printf '[Data]\nFormX=7200\nFormY=6000\nAnnounce=90\nAlarmTime=Alarm set for 07:05\nAlarmMessage=Alarm message = Rise and shine, it is five past seven!\n' \
  > "$tmp/config/Horavox/Horavox.conf"
faketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -1)
TZ=UTC FAKETIME="@2026-12-17 07:04:45" FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD=$faketime \
  "$build/horavox" >/dev/null 2>&1 & prog=$!
sleep 18
import -window root -crop 500x300+400+230 +repage "$docs/alarm-firing.png"
