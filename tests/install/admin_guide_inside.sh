#!/bin/bash
# Run by admin_guide_test.sh inside the booted root: the guide's blocks from
# /root/admin-guide, in order, each in a shell of its own in /root as an
# administrator pastes it, answering "y" to what asks. The school's accounts
# the guide takes as there: the teacher uchitel, a pupil, the group pupils.
set -u
fail() { echo "FAIL: $*"; exit 1; }
useradd --create-home --shell /bin/bash uchitel && useradd --create-home --shell /bin/bash uchenik &&
  groupadd pupils && usermod -aG pupils uchenik || fail "cannot make the school's accounts"
cd /root/admin-guide || fail "no blocks"
ran=0 skipped=0 n=1
while [ -f "$n.sh" ] && [ "$n" -le 200 ]; do
  at="docs/admin.md:$(cat "$n.line")"
  if [ -f "$n.skip" ]; then
    skipped=$((skipped + 1)); n=$((n + 1)); continue
  fi
  echo "-- $at"
  if [ -f "$n.before" ]; then
    (cd /root && bash -e "/root/admin-guide/$n.before") >/tmp/out 2>&1 || fail "$at: the preparation failed: $(cat /tmp/out)"
  fi
  (cd /root && yes 2>/dev/null | bash -e "/root/admin-guide/$n.sh") >/tmp/out 2>&1 ||
    fail "$at: the block failed:
$(cat "$n.sh")
$(cat /tmp/out)"
  if [ -f "$n.after" ]; then
    (cd /root && bash -e "/root/admin-guide/$n.after") >/tmp/after 2>&1 ||
      fail "$at: the block ran, but not as the guide says: $(cat "$n.after") $(cat /tmp/after)
$(cat /tmp/out)"
  fi
  # Whatever a block does, the package's class folder stays closed to pupils.
  if dpkg -s velumar >/dev/null 2>&1 && [ -d /var/lib/velumar ] &&
     runuser -u uchenik -- ls /var/lib/velumar >/dev/null 2>&1; then
    fail "$at: after this block a pupil reads the guarded class folder: $(stat -c '%a %U:%G' /var/lib/velumar)"
  fi
  ran=$((ran + 1)); n=$((n + 1))
done
echo "PASS: $ran blocks of the admin's guide ran as written, $skipped marked not to run here"
