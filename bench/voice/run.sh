#!/usr/bin/env bash
# Voice command benchmark: the time from the end of a spoken phrase to the
# character's Command, and the resident memory that the recogniser adds.
# The phrases are espeak-ng speech played in real time into the runtime's
# microphone path; no sound server or display is needed (offscreen).
# Usage: bench/voice/run.sh [BUILD_DIR]   (env: RUNS=18, utterances per way of listening)
set -euo pipefail
build=$(realpath "${1:-build/release}")
probe=$build/bench/voice/voiceprobe
[ -x "$probe" ] || { echo "build the targets voiceprobe and characters in $build first" >&2; exit 2; }
export HORAVOX_CHARACTERS=$build/characters QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp
echo "== voice commands (Merlin's nine commands, espeak-ng voice en-us+m2)"
"$probe" --runs "${RUNS:-18}" 2>/dev/null
