#!/bin/sh
# Runs a program against a Secret Service that asks (prompting-secret-service.py): its own D-Bus
# session bus, a fresh home, no keyring yet, and every question answered as told. The questions asked
# are counted, one line each, in the file named by KORVANE_PROMPT_LOG.
#   with-prompting-secret-service.sh dismiss|accept PROGRAM [ARGUMENTS...]
# Without dbus-run-session or python3-dbus the program runs without a bus (its tests then skip).
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 dismiss|accept PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
answer=$1
shift
if ! command -v dbus-run-session >/dev/null 2>&1 || ! /usr/bin/python3 -c "import dbus, gi" 2>/dev/null; then
    echo "with-prompting-secret-service: dbus-run-session or python3-dbus is missing; no Secret Service" >&2
    unset DBUS_SESSION_BUS_ADDRESS
    exec "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/prompting-secret-service.XXXXXX") || exit 1
# What the bus started on the program's behalf outlives the bus: it is ended with the run.
trap '"$here/end-home-processes.sh" "$scratch/home"; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" KORVANE_PROMPT_LOG="$scratch/prompts"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# The service leaves with the bus; the program starts once it owns its name.
dbus-run-session -- sh -c '
    answer=$1 service=$2
    shift 2
    /usr/bin/python3 "$service" --log "$KORVANE_PROMPT_LOG" --answer "$answer" >"$KORVANE_PROMPT_LOG.ready" &
    tries=0
    until grep -q ready "$KORVANE_PROMPT_LOG.ready" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -ge 100 ]; then
            echo "with-prompting-secret-service: the service did not start" >&2
            break
        fi
        sleep 0.1
    done
    "$@"
    status=$?
    kill $! 2>/dev/null
    wait 2>/dev/null
    exit $status
' with-prompting-secret-service "$answer" "$here/prompting-secret-service.py" "$@"
