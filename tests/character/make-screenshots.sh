#!/bin/sh
# Takes docs/screenshot.png (the clock, the character saying the time after a
# double click on the tray icon) and docs/screenshot-menu.png (the tray popup
# with the Character submenu open) on Xvfb with a compositor and a tray host.
# Usage: tests/character/make-screenshots.sh BUILD_DIR   (XSHOT: the xshot tool to use)
set -eu
build=$(cd "${1:?build dir}" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
run=$(mktemp)
cat > "$run" <<SCRIPT
#!/bin/sh
mkdir -p "\$XDG_CONFIG_HOME/Horavox"
printf '[Data]\nFormX=7200\nFormY=6000\nUserName=Ann\n' > "\$XDG_CONFIG_HOME/Horavox/Horavox.conf"
(sleep 9; xdotool mousemove 1267 784 click --repeat 2 --delay 120 1
 sleep 4; xdotool click 3; sleep 1; xdotool mousemove 1180 621; sleep 1; xdotool mousemove 1100 643) &
exec "$build/horavox"
SCRIPT
chmod +x "$run"
out=$(mktemp -d)
"${XSHOT:-/work/shared/tools/xshot}" -c -t -o "$out/shot.png" -w 10.4 -w 5.3 -- "$run"
cp "$out/shot-1.png" "$docs/screenshot.png"
cp "$out/shot-2.png" "$docs/screenshot-menu.png"
rm -rf "$run" "$out"
