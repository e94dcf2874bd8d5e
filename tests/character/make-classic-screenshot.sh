#!/bin/sh
# Takes docs/classic-beside-ours.png: Merlin in our own format saying the time,
# then Merlin written as a classic version-2 file by acsclassic, chosen through
# "Merlin - Click to load a new one" in the tray popup and its file dialog,
# saying the time too; the two side by side. Xvfb with a compositor and a tray host.
# Usage: tests/character/make-classic-screenshot.sh BUILD_DIR   (XSHOT: the xshot tool to use)
set -eu
build=$(cd "${1:?build dir}" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
work=$(mktemp -d)
"$build/characters/acsclassic" "$build/characters/Merlin.acs" "$work/MerlinClassic.acs" >/dev/null
cat > "$work/run" <<SCRIPT
#!/bin/sh
mkdir -p "\$XDG_CONFIG_HOME/Horavox"
printf '[Data]\nFormX=7200\nFormY=6000\nUserName=Ann\n' > "\$XDG_CONFIG_HOME/Horavox/Horavox.conf"
(sleep 9; xdotool mousemove 1267 784 click --repeat 2 --delay 120 1
 sleep 4; xdotool mousemove 1267 784 click 3; sleep 1; xdotool mousemove 1180 621; sleep 1
 xdotool mousemove 1100 643; sleep 0.5; xdotool click 1
 sleep 2.5; xdotool type --delay 20 "$work/MerlinClassic.acs"; xdotool key Return
 sleep 7; xdotool mousemove 1267 784 click --repeat 2 --delay 120 1) &
exec "$build/horavox"
SCRIPT
chmod +x "$work/run"
HORAVOX_CHARACTERS="$build/characters" "${XSHOT:-/work/shared/tools/xshot}" -c -t -o "$work/shot.png" \
  -w 10.4 -w 17.2 -w 0.25 -w 0.25 -w 0.25 -w 0.25 -w 0.25 -- "$work/run"
# The classic shots are a moment apart: of those with the balloon up, keep the one
# whose mouth differs most from the first one's.
crop() { convert "$1" -crop 320x220+450+250 +repage -scale 200% "$2"; }
label() { convert "$1" -gravity north -background white -splice 0x28 -pointsize 18 -annotate +0+4 "$2" "$3"; }
crop "$work/shot-1.png" "$work/ours.png"
mouth() { convert "$1" -crop 24x16+624+370 +repage "$2"; }
best=2 most=-1
mouth "$work/shot-2.png" "$work/m0.png"
for i in 2 3 4 5 6 7; do
  balloon=$(convert "$work/shot-$i.png" -format '%[pixel:p{600,280}]' info:)
  case "$balloon" in *255,255,2*) ;; *) continue ;; esac
  mouth "$work/shot-$i.png" "$work/m.png"
  d=$(compare -metric AE -fuzz 10% "$work/m.png" "$work/m0.png" null: 2>&1 | cut -d' ' -f1 || true)
  [ "${d%.*}" -gt "$most" ] 2>/dev/null && { most=${d%.*}; best=$i; }
done
crop "$work/shot-$best.png" "$work/classic.png"
label "$work/ours.png" "Merlin, our format (JSON and SVG)" "$work/a.png"
label "$work/classic.png" "Merlin as a classic version-2 file" "$work/b.png"
convert "$work/a.png" "$work/b.png" +append -bordercolor white -border 6 "$docs/classic-beside-ours.png"
rm -rf "$work"
