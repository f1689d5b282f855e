#!/usr/bin/env bash
# A second launch of the shipped executable hands over to the running one
# and exits 0 without touching the window-state file: neither its content
# nor the file itself (a rewrite replaces the file, new inode and time). Both
# run in a network namespace of their own, so the shipped configuration's
# addresses can never be reached from a test.
set -euo pipefail
exe=$1
home=$(mktemp -d /tmp/quorvane-second-XXXXXX)
source "$(dirname "$0")/../support/cleanup.sh"
pid=""
trap 'stop_processes $pid; remove_tree "$home"' EXIT
export XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
state=$XDG_STATE_HOME/com.quorvane.desktop/.window-state.json

unshare -n "$exe" 2>"$home/first.stderr" &
pid=$!
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ] && [ ! -s "$state" ]; do sleep 0.2; done
[ -s "$state" ] || { echo "FAIL: the first launch wrote no window state"; cat "$home/first.stderr"; exit 1; }
sleep 2  # past any save still pending
before=$(stat -c '%i %y' "$state"; cat "$state")

status=0
timeout 60 unshare -n "$exe" 2>"$home/second.stderr" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the second launch ended with $status"; cat "$home/second.stderr"; exit 1; }
sleep 2  # the running one comes forward; any save it schedules would be done by now
after=$(stat -c '%i %y' "$state"; cat "$state")
if [ "$before" != "$after" ]; then
  echo "FAIL: the window-state file was written again"
  echo "before: $before"
  echo "after:  $after"
  exit 1
fi
kill -0 $pid 2>/dev/null || { echo "FAIL: the running program ended"; cat "$home/first.stderr"; exit 1; }
echo "1 passed, 0 failed"
