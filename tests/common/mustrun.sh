# Sourced by the shell tests of what a pupil can reach.
# must_run_or_skip REASON...: ctest's skip (exit 77) where the test cannot be
# set up here, but a failure where CI is set, so that CI never passes a guard
# it did not test. CI is "set" as the build takes it: defined at all.
must_run_or_skip() {
  if [ -n "${CI+set}" ]; then
    echo "FAIL: a security test may not be skipped where CI is set: $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
