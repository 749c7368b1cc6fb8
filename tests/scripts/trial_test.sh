#!/usr/bin/env bash
# The local trial: scripts/trial starts the stand-in for the cloud and the studio's browser bridge
# pointed at it, the studio's page is served at the address it prints and signs in through the
# stand-in, and a termination signal stops both programs.
#   trial_test.sh ROOT BUILD_DIR
set -euo pipefail
root="$1"
build="$2"
work="$(mktemp -d)"
trial_pid=""
cleanup() {
  [[ -z "$trial_pid" ]] || kill "$trial_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- trial's standard error:" >&2
  cat "$work/err" >&2 || true
  exit 1
}

mkfifo "$work/out"
QUORVEL_BUILD_DIR="$build" QUORVEL_TRIAL_HOME="$work/home" DISPLAY='' WAYLAND_DISPLAY='' \
  bash "$root/scripts/trial" >"$work/out" 2>"$work/err" &
trial_pid=$!
exec 3<"$work/out"
# The first line of the studio's output is the bridge's address; waiting for it waits for the
# state, not for a time (a trial that dies closes the pipe and the read ends).
read -r address <&3 || fail "the trial printed no address"
[[ "$address" == http://127.0.0.1:*/index.html\?token=* ]] || fail "not a bridge address: $address"
cloud="$(grep -o 'listens at http://127.0.0.1:[0-9]*' "$work/err" | head -1)"
cloud="${cloud#listens at }"
[[ -n "$cloud" ]] || fail "the stand-in's address was not printed"

page_status="$(curl -s -o /dev/null -w '%{http_code}' "$address")"
[[ "$page_status" == 200 ]] || fail "the studio's page answered $page_status"
# The studio was pointed at the stand-in: the stand-in answers on the address the trial printed.
cloud_status="$(curl -s -o /dev/null -w '%{http_code}' "$cloud/")"
[[ "$cloud_status" != 000 ]] || fail "the stand-in does not answer at $cloud"
[[ -d "$work/home" ]] || fail "the trial's home was not made"

kill -TERM "$trial_pid"
set +e
wait "$trial_pid"
status=$?
set -e
trial_pid=""
[[ "$status" -ne 0 ]] || fail "a stopped trial should not report success"
# Both programs are gone: neither address answers any more.
for url in "$address" "$cloud/"; do
  if curl -s -o /dev/null --max-time 5 "$url"; then fail "$url still answers after the trial stopped"; fi
done
echo "trial: started, served, stopped"
