#!/bin/sh
# Takes the screenshots of the say window, the character show, and the about
# and help windows (docs/say.png, docs/show.png, docs/about.png, docs/help.png)
# on Xvfb with a compositor and, when installed, openbox for the title bars.
# Usage: tests/fun/make-screenshots.sh BUILD_DIR   (XSHOT: the xshot tool to use)
set -eu
build=$(cd "${1:?build dir}" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
xshot=${XSHOT:-/work/shared/tools/xshot}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shot NAME WAIT KEYS...: opens the clock's menu, presses KEYS (one xdotool
# key argument each, "type:TEXT" types TEXT), and takes docs/NAME.png WAIT
# seconds after the start.
shot() {
  name=$1 wait=$2; shift 2
  actions=""
  for k in "$@"; do
    case "$k" in
      type:*) actions="$actions; xdotool type --delay 40 '${k#type:}'" ;;
      sleep:*) actions="$actions; sleep ${k#sleep:}" ;;
      *) actions="$actions; xdotool key $k; sleep 0.3" ;;
    esac
  done
  cat > "$work/run.sh" <<SCRIPT
#!/bin/sh
mkdir -p "\$XDG_CONFIG_HOME/Horavox"
printf '[Data]\nFormX=3000\nFormY=9000\nUserName=Ann\n' > "\$XDG_CONFIG_HOME/Horavox/Horavox.conf"
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & }
(sleep 9; xdotool mousemove 240 620 click 3; sleep 1 $actions) &
exec "$build/horavox"
SCRIPT
  chmod +x "$work/run.sh"
  "$xshot" -c -o "$work/$name.png" -w "$wait" -- "$work/run.sh"
  cp "$work/$name.png" "$docs/$name.png"
}

shot say 16 Down Down Down Down Down Right Return sleep:1 \
  "type:Hello Ann, I say whatever you type here." ctrl+Return
shot show 21.5 Down Down Down Down Down Right Down Return sleep:1 Return
shot about 14 Down Down Down Down Down Down Down Return
shot help 13 Down Down Down Down Down Down Down Down Return
