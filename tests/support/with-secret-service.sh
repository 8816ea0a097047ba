#!/bin/sh
# Runs a program against a private, unlocked Secret Service: its own D-Bus session bus and a
# gnome-keyring-daemon holding a fresh keyring in a temporary home. Works as root without a display.
#   with-secret-service.sh PROGRAM [ARGUMENTS...]
# Without dbus-run-session or gnome-keyring-daemon the program runs as it is (the tests then skip).
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "with-secret-service: dbus-run-session or gnome-keyring-daemon is missing; no Secret Service" >&2
    exec "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/secret-service.XXXXXX") || exit 1
here=$(cd "$(dirname "$0")" && pwd)
# The keyring daemon outlives the bus: it is ended with the run.
trap '"$here/end-home-processes.sh" "$scratch/home"; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# A fresh keyring every run: nothing of the user's own keyring is read or changed.
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

dbus-run-session -- sh -c '
    # The daemon reads the keyring password from standard input and prints NAME=VALUE lines to export.
    output=$(printf "%s" "test-keyring-password" | gnome-keyring-daemon --unlock --components=secrets) || {
        echo "with-secret-service: gnome-keyring-daemon did not start" >&2
        exec "$@"
    }
    for line in $output; do
        case "$line" in *=*) export "$line" ;; esac
    done
    # Wait (at most 5 s) until the daemon owns the service name, so no call races its start.
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
        tries=$((tries + 1))
        [ "$tries" -ge 50 ] && break
        sleep 0.1
    done
    exec "$@"
' with-secret-service "$@"
