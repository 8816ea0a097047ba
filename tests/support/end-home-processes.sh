#!/bin/sh
# Ends the processes that run with HOME set to a test's own home folder: the services a private
# session bus started on a test's behalf (a keyring daemon, say), which outlive the bus otherwise.
#   end-home-processes.sh HOME_FOLDER
set -u
[ $# -eq 1 ] || { echo "usage: $0 HOME_FOLDER" >&2; exit 2; }
wanted="HOME=$1"
found() {
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] && continue
        { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "$wanted" && echo "$pid"
    done
}
left=$(found)
[ -z "$left" ] && exit 0
kill $left 2>/dev/null
for _ in 1 2 3 4 5 6 7 8 9 10; do
    left=$(found)
    [ -z "$left" ] && exit 0
    sleep 0.1
done
kill -9 $left 2>/dev/null
exit 0
