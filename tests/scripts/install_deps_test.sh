#!/usr/bin/env bash
# scripts/install-deps on a busy package lock: it says that it waits and installs once the lock
# is free, and when the lock stays taken it fails saying what to do. apt-get, dpkg-query and sudo
# are stand-ins on PATH (the lock is "taken" for as many calls as a counter file says), so no
# package is installed and nothing needs root.
#   install_deps_test.sh ROOT
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in out err apt.log; do
    echo "--- $f:" >&2
    cat "$work/$f" >&2 || true
  done
  exit 1
}

# A copy of the script beside a package list of its own; no front end or end-to-end folder,
# so the npm steps have nothing to do.
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$root/scripts/install-deps" "$work/repo/scripts/"
printf '# test\npkg-one\npkg-two\n' >"$work/repo/scripts/packages.txt"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
# Busy while the counter in $STUB_DIR/busy is above zero (each call counts one down); "fail"
# in $STUB_DIR/other makes every call fail for another reason.
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB_DIR/apt.log"
if [[ -f "$STUB_DIR/other" ]]; then
  echo "E: Unable to locate package pkg-one" >&2
  exit 100
fi
busy="$(cat "$STUB_DIR/busy")"
if [[ "$busy" -gt 0 ]]; then
  echo $((busy - 1)) >"$STUB_DIR/busy"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
STUB
chmod +x "$work/bin/"*

# Runs the copy with the lock taken for BUSY calls; the environment's other settings are passed.
run() {
  local busy="$1"
  shift
  echo "$busy" >"$work/busy"
  rm -f "$work/apt.log"
  touch "$work/apt.log"
  set +e
  env "$@" PATH="$work/bin:$PATH" STUB_DIR="$work" bash "$work/repo/scripts/install-deps" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}
calls() { wc -l <"$work/apt.log" | tr -d ' '; }

# 1. Taken for the first call, with the default wait: it says it waits, tries again, installs.
run 1 -u QUORVEL_APT_LOCK_WAIT
[[ "$status" -eq 0 ]] || fail "a lock freed while waiting should install (exit $status)"
grep -q 'The package lock is held by process 4242 (unattended-upgr): waiting up to 300 s' "$work/out" ||
  fail "no line saying that it waits, with the default of 300 s"
[[ "$(calls)" -eq 3 ]] || fail "expected update twice and install once, got $(calls) calls"
grep -q '^install .*pkg-one pkg-two' "$work/apt.log" || fail "the missing packages were not installed"
if grep -q 'Could not get lock' "$work/err"; then fail "a wait that ended well repeats apt's lock error"; fi

# 2. Taken for good and no time to wait: apt's words, then what to do, and apt's exit status.
run 99 QUORVEL_APT_LOCK_WAIT=0
[[ "$status" -eq 100 ]] || fail "a lock that stays taken should fail with apt's status (exit $status)"
grep -q 'Could not get lock /var/lib/dpkg/lock-frontend' "$work/err" || fail "apt's own message is not shown"
grep -q 'The package lock is still held by process 4242 (unattended-upgr) after 0 s' "$work/err" ||
  fail "the failure does not say that the lock stayed taken, and by whom"
grep -q 'run scripts/run again; QUORVEL_APT_LOCK_WAIT=<seconds> waits longer' "$work/err" ||
  fail "the failure does not say what to do"
[[ "$(calls)" -eq 1 ]] || fail "expected one try, got $(calls)"

# 3. Any other failure is not waited on: it ends at once with apt's message and status.
touch "$work/other"
run 0 QUORVEL_APT_LOCK_WAIT=300
rm -f "$work/other"
[[ "$status" -eq 100 ]] || fail "another apt failure should fail (exit $status)"
grep -q 'Unable to locate package pkg-one' "$work/err" || fail "apt's message of another failure is not shown"
if grep -q 'package lock' "$work/out" "$work/err"; then fail "another failure is taken for a busy lock"; fi
[[ "$(calls)" -eq 1 ]] || fail "another failure was tried again ($(calls) calls)"

echo "install-deps: waits for a busy package lock, then installs or says what to do"
