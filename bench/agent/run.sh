#!/usr/bin/env bash
# Agent benchmarks under Xvfb with a null PulseAudio sink:
#   - time to load each shipped character (median of 21 loads, in process)
#   - time and peak memory of loading a classic file with 1,000 frames
#   - time from Speak to the first samples taken by the sound output (median of 21)
#   - CPU used by a visible, idle character over a minute, whole process, beside
#     a bare Qt window with a label in the same run, and by a hidden one (medians of RUNS runs)
#   - CPU used by a character walking to and fro for as long (medians of RUNS runs)
# Usage: bench/agent/run.sh [BUILD_DIR]   (env: RUNS=3 SECONDS_IDLE=60)
set -euo pipefail
build=$(realpath "${1:-build/release}")
runs=${RUNS:-3}
secs=${SECONDS_IDLE:-60}
probe=$build/bench/agent/agentprobe
bare=$build/bench/agent/bareprobe
[ -x "$probe" ] && [ -x "$bare" ] || { echo "build the targets agentprobe, bareprobe and characters in $build first" >&2; exit 2; }
export HORAVOX_CHARACTERS=$build/characters

tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

for n in $(seq 150 250); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=$n; break; }; done
Xvfb :$disp -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$disp ] && break; sleep 0.1; done
mkdir -p "$tmp/run" "$tmp/home" && chmod 700 "$tmp/run"
export DISPLAY=:$disp QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$tmp/run HOME=$tmp/home
pulseaudio --daemonize=no -n --load="module-null-sink sink_name=nullsink" \
  --load=module-native-protocol-unix --exit-idle-time=-1 >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nullsink

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

echo "== load (ms, median of 21)"
for c in Merlin Genie Peedy Robby; do
  printf '%-7s %s\n' "$c" "$("$probe" --file "$c.acs" --load-times 21 2>/dev/null | awk '{print $2}')"
done
echo "== classic version-2 file of 1,000 frames: Merlin's own and a filler (written by acsclassic)"
mkdir -p "$tmp/classic"
"$build/characters/acsclassic" "$build/characters/Merlin.acs" "$tmp/classic/MerlinClassic.acs" --frames 1000 2>/dev/null
HORAVOX_CHARACTERS=$tmp/classic "$probe" --file MerlinClassic.acs --load-times 21 2>/dev/null |
  awk '{print "load (ms, median of 21) " $2}'
for f in "$build/characters/Merlin.acs" "$tmp/classic/MerlinClassic.acs"; do
  /usr/bin/time -f '%M' -o "$tmp/t" "$probe" --file "$f" --load-times 1 >/dev/null 2>&1
  printf '%-20s peak %6.1f MiB after one load, %s bytes\n' "$(basename "$f")" "$(echo "$(cat "$tmp/t")/1024" | bc -l)" "$(stat -c %s "$f")"
done

echo "== Speak to first sample (ms, median of 21)"
"$probe" --speak-latency 21 2>/dev/null | awk '{print "Merlin  " $2}'

echo "== idle for ${secs} s, CPU seconds (user+sys) and peak memory, medians of $runs runs"
: >"$tmp/agent" ; : >"$tmp/bare" ; : >"$tmp/hidden"
for i in $(seq "$runs"); do
  /usr/bin/time -f '%U %S %M' -o "$tmp/t" "$bare" "$secs" >/dev/null 2>&1
  awk '{print $1 + $2, $3}' "$tmp/t" >>"$tmp/bare"
  /usr/bin/time -f '%U %S %M' -o "$tmp/t" "$probe" --at 600,400 --quit-after "$secs" >/dev/null 2>&1
  awk '{print $1 + $2, $3}' "$tmp/t" >>"$tmp/agent"
  /usr/bin/time -f '%U %S %M' -o "$tmp/t" "$probe" --at 600,400 --hide --quit-after "$secs" >/dev/null 2>&1
  awk '{print $1 + $2, $3}' "$tmp/t" >>"$tmp/hidden"
done
hidden_cpu=$(cut -d' ' -f1 "$tmp/hidden" | median); hidden_mem=$(cut -d' ' -f2 "$tmp/hidden" | median)
bare_cpu=$(cut -d' ' -f1 "$tmp/bare" | median); agent_cpu=$(cut -d' ' -f1 "$tmp/agent" | median)
bare_mem=$(cut -d' ' -f2 "$tmp/bare" | median); agent_mem=$(cut -d' ' -f2 "$tmp/agent" | median)
printf '%-28s cpu %6.2f s  (%.2f %% of a core)  peak %6.1f MiB\n' "bare Qt window with a label" \
  "$bare_cpu" "$(echo "$bare_cpu*100/$secs" | bc -l)" "$(echo "$bare_mem/1024" | bc -l)"
printf '%-28s cpu %6.2f s  (%.2f %% of a core)  peak %6.1f MiB\n' "idle visible Merlin" \
  "$agent_cpu" "$(echo "$agent_cpu*100/$secs" | bc -l)" "$(echo "$agent_mem/1024" | bc -l)"
printf '%-28s cpu %6.2f s  (%.2f %% of a core)  peak %6.1f MiB\n' "Merlin shown, then hidden" \
  "$hidden_cpu" "$(echo "$hidden_cpu*100/$secs" | bc -l)" "$(echo "$hidden_mem/1024" | bc -l)"
# Hidden and at rest nothing should run at all: CPU after start-up, read from /proc.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
"$probe" --at 600,400 --hide --quit-after $((secs + 8)) >/dev/null 2>&1 & hp=$!
sleep 5; t0=$(ticks $hp); sleep "$secs"; t1=$(ticks $hp); wait $hp || true
printf '%-28s cpu %6.2f s over %s s after start-up\n' "hidden Merlin, steady" \
  "$(echo "($t1-$t0)/$(getconf CLK_TCK)" | bc -l)" "$secs"
# Walking: back and forth over 400 pixels (a second each way), nothing else.
: >"$tmp/walk"
for i in $(seq "$runs"); do
  /usr/bin/time -f '%U %S %M' -o "$tmp/t" "$probe" --at 400,400 --walk 800,400 --quit-after "$secs" >/dev/null 2>&1
  awk '{print $1 + $2, $3}' "$tmp/t" >>"$tmp/walk"
done
walk_cpu=$(cut -d' ' -f1 "$tmp/walk" | median); walk_mem=$(cut -d' ' -f2 "$tmp/walk" | median)
printf '%-28s cpu %6.2f s  (%.2f %% of a core)  peak %6.1f MiB\n' "Merlin walking to and fro" \
  "$walk_cpu" "$(echo "$walk_cpu*100/$secs" | bc -l)" "$(echo "$walk_mem/1024" | bc -l)"
printf 'ratio agent/bare: cpu %.1f  memory %.2f\n' "$(echo "$agent_cpu/($bare_cpu+0.001)" | bc -l)" \
  "$(echo "$agent_mem/$bare_mem" | bc -l)"
