#!/bin/sh
# Takes docs/options-horavox.png (the options window's Horavox page, opened
# from the character's menu) and docs/choose-character.png (the character file
# dialog with the preview, opened from the clock face's menu by keyboard) on
# Xvfb with a compositor.
# Usage: tests/character/make-everyday-screenshots.sh BUILD_DIR   (XSHOT: the xshot tool to use)
set -eu
build=$(cd "${1:?build dir}" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
out=$(mktemp -d)
run="$out/run.sh"
cat > "$run" <<SCRIPT
#!/bin/sh
mkdir -p "\$XDG_CONFIG_HOME/Horavox"
printf '[Data]\nFormX=7200\nFormY=6000\n' > "\$XDG_CONFIG_HOME/Horavox/Horavox.conf"
(sleep 9
 id=\$(xdotool search --onlyvisible --name '^Merlin\$' | head -1)
 eval \$(xdotool getwindowgeometry --shell "\$id")
 xdotool mousemove \$((X+64)) \$((Y+64)) click 3; sleep 1
 xdotool key Up Return; sleep 2
 xdotool key alt+h; sleep 1
 import -window "\$(xdotool search --name 'Character Options' | head -1)" "$out/options.png"
 xdotool key Escape; sleep 1
 c=\$(xdotool search --onlyvisible --name '^Horavox\$' | head -1)
 xdotool windowfocus "\$c"; sleep 0.5
 xdotool key Menu; sleep 1
 xdotool key Down Down Right Down Return; sleep 3
 d=\$(xdotool search --onlyvisible --name 'Choose a character' | head -1)
 eval \$(xdotool getwindowgeometry --shell "\$d")
 xdotool mousemove \$((X+140)) \$((Y+132)) click 1; sleep 2
 xdotool mousemove \$((X+330)) \$((Y+107)) click 1; sleep 2
 import -window "\$d" "$out/choose.png") &
exec "$build/horavox"
SCRIPT
chmod +x "$run"
"${XSHOT:-/work/shared/tools/xshot}" -c -o "$out/screen.png" -w 32 -- "$run"
cp "$out/options.png" "$docs/options-horavox.png"
cp "$out/choose.png" "$docs/choose-character.png"
rm -rf "$out"
