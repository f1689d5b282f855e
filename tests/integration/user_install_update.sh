#!/usr/bin/env bash
# A per-user install updates itself whole. Version 0.1.0, made by the release
# script and installed by scripts/install-user into a scratch home, starts; a
# stand-in update server offers 0.2.0, made by the release script; the running
# client installs it; the next start runs 0.2.0 (it asks the server as 0.2.0,
# and its web process loads the 0.2.0 extension), and 0.1.0 goes once 0.2.0
# has started.
#
# The program in these trees is the client built with a configuration file
# (quorvane_configured): the release's own copy of it names its version and
# the stand-in's address.
set -euo pipefail
source_dir=$1 configured_client=$2 extension=$3
work=$(mktemp -d /tmp/quorvane-user-install-XXXXXX)
source "$(dirname "$0")/../support/cleanup.sh"
pids=()
cleanup() {
  stop_processes "${pids[@]}"
  remove_tree "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/client-*.log; do [ -f "$log" ] && { echo "--- $log"; cat "$log"; }; done
  [ -f "$work/srv/requests.log" ] && { echo "--- requests"; cat "$work/srv/requests.log"; }
  exit 1
}
wait_for() {  # seconds, command...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.2; done
}

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$work/srv/files"
arch=$(uname -m)
root=$XDG_DATA_HOME/quorvane

minisign -G -W -p "$work/release.pub" -s "$work/release.sec" >/dev/null </dev/null
public_key=$(base64 -w0 "$work/release.pub")

echo '{}' >"$work/srv/routes.json"
coproc SERVER { exec python3 "$source_dir/tests/fixtures/update_server.py" "$work/srv"; }
pids+=("$SERVER_PID")
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port

# One tree per version: program, extension beside it where it looks, data.
make_tree() {
  local version=$1 tree=$work/tree-$1
  mkdir -p "$tree/bin" "$tree/lib/quorvane/web-extensions" "$tree/share/quorvane" "$tree/share/applications"
  cp "$configured_client" "$tree/bin/quorvane"
  cp "$extension" "$tree/lib/quorvane/web-extensions/"
  cp "$source_dir/data/com.quorvane.desktop.desktop" "$tree/share/applications/"
  cat >"$tree/share/quorvane/test-config.json" <<JSON
{"version": "$version", "updater_public_key": "$public_key",
 "update_endpoint": "$base/desktop/updates/{{target}}/{{arch}}/{{current_version}}",
 "startup_update_delay_ms": 300, "data_root": "$work/home/app-data"}
JSON
  "$source_dir/scripts/release" --key "$work/release.sec" --base-url "$base/files" --out "$work/srv/files" \
    --tree "$tree" --version "$version" >/dev/null
}
make_tree 0.1.0
make_tree 0.2.0
manifest=$(cat "$work/srv/files/manifest-linux-$arch.json")
python3 - "$work/srv/routes.json" "$arch" "$manifest" <<'PY'
import json, sys
path, arch, manifest = sys.argv[1:]
version = json.loads(manifest)["version"]
assert version == "0.2.0", version
name = f"quorvane-0.2.0-linux-{arch}.tar.gz"
json.dump({
    f"/desktop/updates/linux/{arch}/0.1.0": {"status": 200, "body": manifest},
    f"/desktop/updates/linux/{arch}/0.2.0": {"status": 204},
    f"/files/{name}": {"status": 200, "file": f"files/{name}"},
}, open(path, "w"))
PY

"$source_dir/scripts/install-user" "$work/srv/files/quorvane-0.1.0-linux-$arch.tar.gz" --pubkey "$work/release.pub" >/dev/null
[ "$(readlink "$root/current")" = versions/0.1.0 ] || fail "install-user did not make 0.1.0 current"
entry=$XDG_DATA_HOME/applications/com.quorvane.desktop.desktop
grep -qx "Exec=$root/current/bin/quorvane %u" "$entry" || fail "the launcher entry does not start current: $(grep ^Exec "$entry")"
desktop-file-validate "$entry" || fail "the installed launcher entry does not validate"
grep -qx "Exec=$root/current/bin/quorvane --gapplication-service" \
  "$XDG_DATA_HOME/dbus-1/services/com.quorvane.desktop.service" || fail "the D-Bus service does not start current"

start_client() {  # as the launcher does: through `current`
  "$root/current/bin/quorvane" "$root/current/share/quorvane/test-config.json" >"$work/client-$1.log" 2>&1 &
  client=$!
  pids+=("$client")
}
stop_client() { kill "$client"; wait "$client" 2>/dev/null || true; }
# The program the client runs, once the forked shell has replaced itself with it.
shell_exe=$(readlink -f /proc/$$/exe)
execed() { local exe; exe=$(readlink -f "/proc/$client/exe") && [ "$exe" != "$shell_exe" ]; }
client_program() { wait_for 20 execed && readlink -f "/proc/$client/exe"; }
asked_as() { grep -qx "/desktop/updates/linux/$arch/$1" "$work/srv/requests.log" 2>/dev/null; }
current_is() { [ "$(readlink "$root/current")" = "versions/$1" ]; }

start_client first
wait_for 60 asked_as 0.1.0 || fail "0.1.0 never checked for updates"
wait_for 60 current_is 0.2.0 || fail "0.2.0 was not installed"
[ -x "$root/versions/0.2.0/bin/quorvane" ] || fail "0.2.0 has no program"
[ -f "$root/versions/0.2.0/lib/quorvane/web-extensions/$(basename "$extension")" ] || fail "0.2.0 has no extension"
[ -d "$root/versions/0.1.0" ] || fail "0.1.0 went before 0.2.0 started"
kill -0 "$client" || fail "the client ended after installing"
[ "$(client_program)" = "$root/versions/0.1.0/bin/quorvane" ] || fail "the running client was replaced"
stop_client

start_client second
program=$(client_program) || fail "the next start did not run"
[ "$program" = "$root/versions/0.2.0/bin/quorvane" ] || fail "the next start ran $program, not 0.2.0"
wait_for 60 asked_as 0.2.0 || fail "the next start does not ask as 0.2.0"
extension_dir=$root/versions/0.2.0/lib/quorvane/web-extensions/
loaded() { grep -q -F "$extension_dir" /proc/[0-9]*/maps 2>/dev/null; }
wait_for 60 loaded || fail "no web process loaded the 0.2.0 extension"
old_gone() { [ ! -e "$root/versions/0.1.0" ]; }
wait_for 30 old_gone || fail "0.1.0 stayed after 0.2.0 started"
[ "$(ls -A "$root/versions")" = 0.2.0 ] || fail "left in versions: $(ls -A "$root/versions")"
stop_client
echo "1 passed, 0 failed"
