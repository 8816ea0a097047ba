#!/bin/sh
# scripts/run tells where chat answers come from: the model server it hands the backend (the
# default, or KORVANE_MODEL_SERVER's) and whether that server answered at start.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
build=$scratch/build
mkdir -p "$build/tools/korvane-backend" "$build/src/Korvane"
cat >"$build/tools/korvane-backend/korvane-backend" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >"$scratch/backend-arguments"
echo "realtime service on https://127.0.0.1:4322/v1 (authority $scratch/realtime-authority.pem)"
echo "listening on 127.0.0.1:4321"
exec sleep 30
STUB
cat >"$build/src/Korvane/korvane" <<STUB
#!/bin/sh
cp "\$KORVANE_EDITION_SETTINGS" "$scratch/edition-settings.json"
STUB
chmod +x "$build/tools/korvane-backend/korvane-backend" "$build/src/Korvane/korvane"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A model server that lists one model, on a free port.
python3 - "$scratch/port" <<'PY' &
import http.server, json, sys
class Tags(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = json.dumps({"models": [{"name": "llama3.2:1b"}]}).encode()
        self.send_response(200 if self.path == "/api/tags" else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Tags)
open(sys.argv[1] + ".tmp", "w").write(str(server.server_address[1]))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 1 300); do [ -f "$scratch/port" ] && break; sleep 0.1; done
port=$(cat "$scratch/port")

out=$(KORVANE_MODEL_SERVER="http://127.0.0.1:$port" "$repo/scripts/run" "$build")
grep -qx -- "--model-server" "$scratch/backend-arguments" || fail "the backend was not given the model server"
grep -qx "http://127.0.0.1:$port" "$scratch/backend-arguments" || fail "the backend got another address: $(tr '\n' ' ' <"$scratch/backend-arguments")"
echo "$out" | grep -q "http://127.0.0.1:$port" || fail "the address is not named: $out"
echo "$out" | grep -q "KORVANE_MODEL_SERVER" || fail "the variable is not named: $out"
echo "$out" | grep -q "It answered: llama3.2:1b" || fail "the answer is not told: $out"
echo "$out" | grep -q "^What needs what:" || fail "no word of what needs what: $out"
echo "$out" | grep -q "Offline werken" || fail "offline mode's need is not told: $out"
echo "$out" | grep -q "^  Nothing else:" || fail "what needs nothing is not told: $out"
# What else a feature needs: the browser sign-ins nothing, OpenAI voice a realtime speech service.
echo "$out" | grep -q "finish at korvane-backend's own demo consent page" || fail "the sign-ins are not told: $out"
# Live voice needs nothing but the model server: the application calls the backend's own realtime
# stand-in, trusting the authority the backend wrote.
echo "$out" | grep -q "Live voice needs only the model server" || fail "voice's need is not told: $out"
grep -q '"globalBaseURL": "https://127.0.0.1:4322/v1"' "$scratch/edition-settings.json" ||
    fail "the application was not pointed at the stand-in: $(cat "$scratch/edition-settings.json")"
grep -q "\"certificateAuthorities\": \"$scratch/realtime-authority.pem\"" "$scratch/edition-settings.json" ||
    fail "the application does not trust the stand-in: $(cat "$scratch/edition-settings.json")"

# Nothing listens at the default address's stand-in: the run says so, and still starts.
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
out=$(KORVANE_MODEL_SERVER="http://127.0.0.1:$port" "$repo/scripts/run" "$build")
echo "$out" | grep -q "It did not answer" || fail "no word that nothing answered: $out"
out=$(env -u KORVANE_MODEL_SERVER "$repo/scripts/run" "$build")
echo "$out" | grep -q "http://127.0.0.1:11434" || fail "the default address is not named: $out"
echo "ok"
