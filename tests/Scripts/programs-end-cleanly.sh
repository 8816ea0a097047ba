#!/bin/sh
# The project's programs run briefly and end with status 0: the application quits after its first
# painted window and again on SIGTERM, its help ends with 0 and a wrong option with 1, and the backend
# stops on SIGTERM. A crash at exit (a Qt application destroyed after Qt's own globals) shows here as a
# signal instead of 0.
# Arguments: the application and the backend.
set -eu
application=$1
backend=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
# What a session bus started for the program (a keyring daemon) runs with its home and ends with it.
trap 'kill "$pid" 2>/dev/null || true; "$repo/tests/support/end-home-processes.sh" "$scratch/home"; rm -rf "$scratch"' EXIT
pid=
mkdir -m 700 "$scratch/runtime"
fail() { echo "FAIL: $*" >&2; exit 1; }

# exec: in the background the function runs in a subshell, which must become the program itself.
run_application() {
    exec env -u KORVANE_EDITION_SETTINGS HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
        XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen \
        KORVANE_RESOURCES="$repo/resources" "$application" "$@"
}

# A first start has nothing to warn of: no file it cannot open, no plugin it cannot find. Under the
# sanitizers the leak check's table of the system libraries' suppressed leaks is left out; a leak it
# reports still ends the program with a status of its own.
status=0
(LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0" run_application --quit-after-first-paint) \
    >"$scratch/first-paint" 2>"$scratch/log" || status=$?
[ "$status" = 0 ] || fail "the application ended with status $status after its first paint: $(tail -n 5 "$scratch/log")"
grep -q "first paint" "$scratch/first-paint" || fail "the application never painted"
[ ! -s "$scratch/log" ] || fail "the first start wrote to standard error: $(head -n 5 "$scratch/log")"

# The command line is read while the start's threads still run: the help and a wrong option end the
# program from inside the parser, which must not abort it.
status=0
(run_application --help) >"$scratch/help" 2>"$scratch/log" || status=$?
[ "$status" = 0 ] || fail "--help ended with status $status: $(tail -n 5 "$scratch/log")"
grep -q -- "--quit-after-first-paint" "$scratch/help" || fail "--help printed no options: $(cat "$scratch/help")"
status=0
(run_application --no-such-option) >/dev/null 2>"$scratch/log" || status=$?
[ "$status" = 1 ] || fail "a wrong option ended with status $status, not 1: $(tail -n 5 "$scratch/log")"
grep -q "no-such-option" "$scratch/log" || fail "a wrong option was not named: $(tail -n 5 "$scratch/log")"

# With a session bus of its own, where the keyring's service is started on demand, a quit right after
# the first paint finds the data-key read still running on its thread: it must not crash the exit.
# Each run starts from a fresh home, so each one reads (and makes) its key.
if command -v dbus-run-session >/dev/null 2>&1; then
    for run in 1 2 3 4 5 6 7 8 9 10; do
        rm -rf "$scratch/home" "$scratch/runtime"
        mkdir -m 700 "$scratch/runtime"
        status=0
        # The bus, and the services it starts, get the program's own home: never the real one's keyrings.
        (env -u KORVANE_EDITION_SETTINGS HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
            XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen \
            KORVANE_RESOURCES="$repo/resources" dbus-run-session -- "$application" --quit-after-first-paint) \
            >"$scratch/first-paint" 2>"$scratch/log" || status=$?
        "$repo/tests/support/end-home-processes.sh" "$scratch/home"
        [ "$status" = 0 ] || fail "with a session bus, run $run ended with status $status after its first paint: $(grep -v dbus-daemon "$scratch/log" | tail -n 5)"
    done
    rm -rf "$scratch/home" "$scratch/runtime"
    mkdir -m 700 "$scratch/runtime"
fi

run_application >/dev/null 2>"$scratch/log" &
pid=$!
# Until it has a window: the single-instance socket is made before the window shows.
for _ in $(seq 1 300); do
    [ -n "$(ls -A "$scratch/runtime" 2>/dev/null)" ] && break
    sleep 0.1
done
sleep 1
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the application ended with status $status on SIGTERM: $(tail -n 5 "$scratch/log")"

"$backend" --port 0 >"$scratch/backend" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
    grep -q "listening on" "$scratch/backend" && break
    sleep 0.1
done
grep -q "listening on" "$scratch/backend" || fail "the backend did not start: $(cat "$scratch/backend")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the backend ended with status $status on SIGTERM: $(tail -n 5 "$scratch/backend")"
echo "ok"
