#!/usr/bin/env bash
# Our tray icon in a real panel: Xfce's panel (its status tray plugin hosts
# the StatusNotifierWatcher) lists the program's item, reads the item's
# properties over the bus, and gets the item again after the panel restarts,
# as when a desktop session reloads its panel.
set -euo pipefail
configured_client=$1
command -v xfce4-panel >/dev/null || { echo "SKIP: xfce4-panel is not installed"; exit 77; }

source "$(dirname "$0")/../support/cleanup.sh"
work=$(mktemp -d /tmp/quorvane-panel-XXXXXX)
panel_pid="" program_pid=""
cleanup() {
  stop_processes $program_pid $panel_pid
  # The panel's settings daemon was started by the bus; it ends with the bus.
  remove_tree "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do echo "== $log"; tail -20 "$log"; done
  exit 1
}
until_true() {  # seconds, command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
# The panel's own default layout (status tray included), as a new user's first
# start would choose it, without the panel's question.
mkdir -p "$HOME" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cp /etc/xdg/xfce4/panel/default.xml "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"

watcher() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}
start_panel() {
  xfce4-panel --disable-wm-check >>"$work/panel.log" 2>&1 &
  panel_pid=$!
  until_true 60 watcher IsStatusNotifierHostRegistered || fail "the panel never hosted a StatusNotifierWatcher"
  until_true 30 sh -c "$(declare -f watcher); watcher IsStatusNotifierHostRegistered | grep -q true" ||
    fail "no status notifier host registered with the panel's watcher"
}
# The program's item as the watcher lists it: "<bus name>/<object path>" or a bus name.
our_item() {
  local owner
  owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner com.quorvane.desktop 2>/dev/null | sed -n "s/.*'\(:[0-9.]*\)'.*/\1/p")
  [ -n "$owner" ] || return 1
  watcher RegisteredStatusNotifierItems | grep -o "'[^']*'" | tr -d "'" | while read -r item; do
    local name=${item%%/*}
    local item_owner=$name
    [[ $name == :* ]] || item_owner=$(gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetNameOwner "$name" 2>/dev/null |
      sed -n "s/.*'\(:[0-9.]*\)'.*/\1/p")
    if [ "$item_owner" = "$owner" ]; then echo "$item"; fi
  done | head -n1 | grep .
}
item_property() {  # item, property
  local name=${1%%/*} path=/StatusNotifierItem
  [[ $1 == */* ]] && path=/${1#*/}
  gdbus call --session --dest "$name" --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$2"
}

start_panel
printf '{"single_instance": true, "data_root": "%s/state", "web_app_url": "http://127.0.0.1:9"}\n' "$work" \
  >"$work/config.json"
"$configured_client" "$work/config.json" >"$work/program.log" 2>&1 &
program_pid=$!

until_true 60 our_item >/dev/null || fail "the panel's watcher never listed our item"
item=$(our_item)
item_property "$item" Id | grep -q "quorvane-tray" || fail "item Id: $(item_property "$item" Id)"
item_property "$item" Status | grep -q "'Active'" || fail "item Status: $(item_property "$item" Status)"
item_property "$item" ToolTip | grep -q "Quorvane" || fail "item ToolTip: $(item_property "$item" ToolTip)"
item_property "$item" Menu | grep -q "objectpath '/" || fail "item Menu: $(item_property "$item" Menu)"

# The panel goes away and comes back: the item is listed again.
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
until_true 20 sh -c "! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher | grep -q true" ||
  fail "the watcher did not go away with the panel"
start_panel
until_true 60 our_item >/dev/null || fail "our item was not listed again after the panel restarted"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
echo "1 passed, 0 failed"
