#!/usr/bin/env bash
# The desktop starts the program on the bus: with the program not running,
# `gio open quorvane://dashboard/inbox` finds the D-Bus activatable launcher
# entry, the bus starts the program from its service file, the link arrives
# as an open request and the web app is loaded at that path. The entry's Exec
# line is never run.
set -euo pipefail
source_dir=$1 configured_client=$2
source "$(dirname "$0")/../support/cleanup.sh"
work=$(mktemp -d /tmp/quorvane-bus-start-XXXXXX)
webapp_pid="" program_pid="" bus_pid=""
cleanup() {
  stop_processes $program_pid $webapp_pid $bus_pid
  remove_tree "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/webapp.log" ] && cat "$work/webapp.log"; exit 1; }

coproc WEBAPP { exec /usr/bin/python3 "$source_dir/tests/fixtures/webapp_standin.py" --port 0 --log "$work/webapp.log"; }
webapp_pid=$WEBAPP_PID
read -r _ port <&"${WEBAPP[0]}"

mkdir -p "$work/data/applications" "$work/data/dbus-1/services" "$work/config"
cat >"$work/config.json" <<JSON
{"single_instance": true, "data_root": "$work/state", "web_app_url": "http://127.0.0.1:$port"}
JSON
sed -e "s|^Exec=.*|Exec=/usr/bin/touch $work/exec-used|" "$source_dir/data/com.quorvane.desktop.desktop" \
  >"$work/data/applications/com.quorvane.desktop.desktop"
printf '[D-BUS Service]\nName=com.quorvane.desktop\nExec=%s %s --gapplication-service\n' \
  "$configured_client" "$work/config.json" >"$work/data/dbus-1/services/com.quorvane.desktop.service"
printf '[Default Applications]\nx-scheme-handler/quorvane=com.quorvane.desktop.desktop\n' >"$work/config/mimeapps.list"

# A session bus of its own that reads the service file from these folders.
# The system folders stay: the program needs their GSettings schemas.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
eval "$(dbus-launch --sh-syntax)"
bus_pid=$DBUS_SESSION_BUS_PID

gio open quorvane://dashboard/inbox || fail "gio open failed"
program_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID com.quorvane.desktop | sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
[ -n "$program_pid" ] || fail "nothing owns com.quorvane.desktop"
deadline=$((SECONDS + 60))
until grep -q '"path": "/dashboard/inbox"' "$work/webapp.log" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the web app was never loaded at /dashboard/inbox"
  sleep 0.2
done
[ ! -e "$work/exec-used" ] || fail "the desktop ran the entry's Exec line instead of using the bus"
echo "1 passed, 0 failed"
