#!/bin/sh
# Runs a program as a screen reader's user would: on a virtual X display, with its own D-Bus session
# bus, on which the accessibility bus (at-spi2-core) starts when the program asks for it, and with
# Qt's accessibility bridge switched on. Works as root.
#   with-accessibility-bus.sh PROGRAM [ARGUMENTS...]
# Without xvfb-run, dbus-run-session or at-spi2-core the program runs offscreen without the bus
# (its tests then skip).
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1 ||
        [ ! -e /usr/share/dbus-1/services/org.a11y.Bus.service ]; then
    echo "with-accessibility-bus: xvfb-run, dbus-run-session or at-spi2-core is missing; no accessibility bus" >&2
    QT_QPA_PLATFORM=offscreen exec "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/accessibility-bus.XXXXXX") || exit 1
here=$(cd "$(dirname "$0")" && pwd)
# What the bus started on the program's behalf outlives the bus: it is ended with the run.
trap '"$here/end-home-processes.sh" "$scratch/home"; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$scratch/home" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# The bus launcher and the registry read their settings from here: nothing of the user's own is used.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY

xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"
status=$?
exit $status
