#!/usr/bin/env bash
# Prints a line for each test the last ctest run failed: where it failed first (GoogleTest's
# "Failure" with what it expected, or a crash or timeout). CI shows only the end of a long log,
# where ctest's own summary names the tests but not why they failed.
# Usage: scripts/test-failures.sh [BUILD-DIR]
set -uo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  function flush() { if (block != "" && first == "") first = block; block = ""; taking = 0 }
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); first = ""; block = ""; taking = 0; next }
  /^<end of output>$/ { flush(); next }
  / Failure$/ {
    flush(); where = $1; sub(/^.*\//, "", where); sub(/:$/, "", where); block = where; taking = 4; next
  }
  taking > 0 {
    line = $0; gsub(/^ +| +$/, "", line)
    if (line ~ /^\[/) { flush(); next }
    if (line != "") block = block " | " line
    if (--taking == 0) flush()
    next
  }
  /Segmentation fault|SIGSEGV|SIGABRT|terminate called|Timeout/ { if (first == "") first = $0 }
  /^Test (Failed|Timeout|Not Run)/ || /^Test .*\*\*\*/ {
    flush()
    if (++shown <= 20) print "failed: " name ": " substr(first == "" ? $0 : first, 1, 300)
  }
  END { if (shown > 20) print "failed: and " shown - 20 " more" }
' "$log"
