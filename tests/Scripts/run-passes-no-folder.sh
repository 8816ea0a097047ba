#!/bin/sh
# scripts/run with stand-ins for the backend and the application: the build folder it is given
# chooses the programs and is not handed on to the application, whose other arguments are.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build
mkdir -p "$build/tools/korvane-backend" "$build/src/Korvane"
cat >"$build/tools/korvane-backend/korvane-backend" <<'STUB'
#!/bin/sh
echo "listening on 127.0.0.1:4321"
exec sleep 30
STUB
cat >"$build/src/Korvane/korvane" <<STUB
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$scratch/arguments"
STUB
chmod +x "$build/tools/korvane-backend/korvane-backend" "$build/src/Korvane/korvane"

fail() { echo "FAIL: $*" >&2; exit 1; }
"$repo/scripts/run" "$build" >/dev/null
[ -f "$scratch/arguments" ] || fail "the application did not start"
[ "$(head -n 1 "$scratch/arguments")" = 0 ] || fail "the application got arguments: $(tr '\n' ' ' <"$scratch/arguments")"

"$repo/scripts/run" "$build" "korvane://open/chat" >/dev/null
[ "$(tr '\n' ' ' <"$scratch/arguments")" = "1 korvane://open/chat " ] ||
    fail "an address after the folder must reach the application: $(tr '\n' ' ' <"$scratch/arguments")"
echo "ok"
