#!/usr/bin/env bash
# The shipped executable, as a user starts it: a window titled "Quorvane"
# comes up, of the class the desktop entry names (StartupWMClass), and
# closing it leaves the program running. Given a second argument, the web
# process must have loaded the page extension from that folder. It runs in a network
# namespace of its own, so the shipped configuration's addresses can never
# be reached from a test.
set -euo pipefail
exe=$1
extension_dir=${2:-}
home=$(mktemp -d /tmp/quorvane-exe-XXXXXX)
source "$(dirname "$0")/../support/cleanup.sh"
pid=""
trap 'stop_processes $pid; remove_tree "$home"' EXIT
export XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
unshare -n "$exe" 2>"$home/stderr" &
pid=$!

# Deadlines in seconds, not loop counts: a loaded machine makes each
# xdotool call slow.
window=""
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  window=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no visible window titled Quorvane"; cat "$home/stderr"; exit 1; }
wm_class=$(xprop -id "$window" WM_CLASS)
[[ $wm_class == *'"com.quorvane.desktop", "com.quorvane.desktop"'* ]] ||
  { echo "FAIL: the window's class is not the desktop entry's StartupWMClass: $wm_class"; exit 1; }

if [ -n "$extension_dir" ]; then
  extension_dir=$(realpath "$extension_dir")
  loaded=""
  deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ] && [ -z "$loaded" ]; do
    loaded=$(grep -l -F "$extension_dir/" /proc/[0-9]*/maps 2>/dev/null | head -n1 || true)
    [ -n "$loaded" ] || sleep 0.2
  done
  [ -n "$loaded" ] || { echo "FAIL: no web process loaded the extension from $extension_dir"; cat "$home/stderr"; exit 1; }
fi

# Close it the way the user does (the window's close command, Ctrl+W).
# Without a window manager there is nothing to activate windows, and --sync
# waits for ever if the focus never comes: bound both.
timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null ||
  timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --window "$window" ctrl+w
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do
  xdotool search --onlyvisible --name '^Quorvane$' >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --onlyvisible --name '^Quorvane$' >/dev/null 2>&1; then
  echo "FAIL: the window is still shown after closing it"; exit 1
fi
sleep 1
kill -0 $pid 2>/dev/null || { echo "FAIL: the program ended when its window was closed"; cat "$home/stderr"; exit 1; }
echo "1 passed, 0 failed"
