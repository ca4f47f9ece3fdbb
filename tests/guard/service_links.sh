#!/bin/bash
# What the exam service must not carry: the pupil's side of the wire, the
# teacher's journal reader, the open mode's session, the encoding detector.
# None of it runs for a pupil; linked in, it would be code a reviewer reads
# for nothing, and a way in if it ever did run.
#   service_links.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

linked=$("$1/scripts/guard-reach" "$2")
failed=0
for file in guard/replyreader.cpp guard/sessionwireread.cpp guard/remotesession.cpp \
  logic/journalparse.cpp logic/localsession.cpp logic/classfolder.cpp \
  logic/encodingguess.cpp; do
  if grep -qE " $file( |\$)" <<<"$linked"; then
    echo "velumar-guard links $file"
    failed=1
  fi
done
if ldd "$2/guard/velumar-guard" | grep -q uchardet; then
  echo "velumar-guard links uchardet"
  failed=1
fi
# The count itself: every linked file found and counted.
grep -q '^reachable: ' <<<"$linked" || { echo "guard-reach gave no count"; failed=1; }
exit "$failed"
