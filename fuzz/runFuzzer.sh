#!/bin/sh
# runFuzzer.sh PROGRAM CORPUS ARTIFACTS: fuzzes for five seconds, starting from a copy of the
# committed seeds (libFuzzer adds what it finds to its corpus folder, and the seeds stay as they
# are). A crashing input is kept under ARTIFACTS. Exit 77 (skipped) when PROGRAM was not built;
# libFuzzer itself also reports failures with 77 by default, so its exit codes are set to 1.
set -eu
program=$1 corpus=$2 artifacts=$3
if [ ! -x "$program" ]; then
    echo "skipped: $program is not built (clang tree, target fuzzers)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$corpus/." "$work/"
mkdir -p "$artifacts"
# Undefined behaviour is a finding too, not a warning to scroll past.
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
    "$program" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 -error_exitcode=1 -timeout_exitcode=1 \
    -artifact_prefix="$artifacts/" "$work"
