# Sourced by the shell tests and the demo: ends the processes a script
# started and removes its scratch folder.
#
# A program that was just sent SIGTERM may still be writing (its window
# state on the way out, the engine's processes their caches), so removing
# the folder at once can race a new file into it. The processes are waited
# for first, and the removal is tried again while stragglers finish.

# stop_processes PID... : SIGTERM to each, SIGKILL to any still running
# after ten seconds; reaps those that are this shell's children.
stop_processes() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    local deadline=$((SECONDS + 10))
    while process_running "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# A zombie (ended, not yet reaped) counts as ended.
process_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# remove_tree DIR : never fails the script; says so if the folder stays.
remove_tree() {
  local _
  for _ in $(seq 1 25); do
    rm -rf "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "note: could not remove $1" >&2
}
