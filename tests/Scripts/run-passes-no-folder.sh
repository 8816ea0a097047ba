#!/bin/sh
# scripts/run with stand-ins for the backend and the application: the build folder it is given
# chooses the programs and is not handed on to the application, whose other arguments are; the
# application's settings name the backend's stand-in live endpoint.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build
mkdir -p "$build/tools/korvane-backend" "$build/src/Korvane"
cat >"$build/tools/korvane-backend/korvane-backend" <<'STUB'
#!/bin/sh
echo "live sessions on ws://127.0.0.1:4322"
echo "listening on 127.0.0.1:4321"
exec sleep 30
STUB
cat >"$build/src/Korvane/korvane" <<STUB
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$scratch/arguments"
cp "\$KORVANE_EDITION_SETTINGS" "$scratch/settings.json"
STUB
chmod +x "$build/tools/korvane-backend/korvane-backend" "$build/src/Korvane/korvane"

fail() { echo "FAIL: $*" >&2; exit 1; }
"$repo/scripts/run" "$build" >/dev/null
[ -f "$scratch/arguments" ] || fail "the application did not start"
[ "$(head -n 1 "$scratch/arguments")" = 0 ] || fail "the application got arguments: $(tr '\n' ' ' <"$scratch/arguments")"
live=$(python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); print(s["localServer"], s["realtime"]["liveBaseURL"])' "$scratch/settings.json") ||
    fail "the settings lack the live endpoint: $(cat "$scratch/settings.json")"
[ "$live" = "http://127.0.0.1:4321 ws://127.0.0.1:4322" ] || fail "the settings name $live"

"$repo/scripts/run" "$build" "korvane://open/chat" >/dev/null
[ "$(tr '\n' ' ' <"$scratch/arguments")" = "1 korvane://open/chat " ] ||
    fail "an address after the folder must reach the application: $(tr '\n' ' ' <"$scratch/arguments")"
echo "ok"
