#!/bin/sh
# Writes the classic (version-2) seeds of the fuzz corpus, with acsclassic.
# ok-* must load, bad-* must be refused (see make_corpus.py for the rest).
# Usage: agent/fuzz/make_classic_corpus.sh BUILD_DIR [corpus dir]
set -eu
tool=${1:?build dir}/characters/acsclassic
out=${2:-$(dirname "$0")/../../tests/agent/corpus}
"$tool" --tiny x "$out/ok-classic-tiny.acs" >/dev/null
"$tool" --tiny --uncompressed x "$out/ok-classic-tiny-plain.acs" >/dev/null
head -c 3000 "$out/ok-classic-tiny.acs" > "$out/bad-classic-truncated.acs"
head -c 4 "$out/ok-classic-tiny.acs" > "$out/bad-classic-signature-only.acs"
{ printf '\320\317\021\340\241\261\032\341'; head -c 504 /dev/zero; } > "$out/bad-classic-version-1.5.acs"
{ printf '\304\253\315\253'; head -c 60 /dev/zero; } > "$out/bad-classic-acf.acs"
