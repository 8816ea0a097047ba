# korvane-backend started as scripts/run starts it, without a named authorization server, finishes a
# demo provider's browser sign-in at its own pages: the consent page, Allow back to its callback with
# a code, the code traded for tokens once, and a refresh; a redirect elsewhere is refused.
import json
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

backend, seed = sys.argv[1], sys.argv[2]


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


opener = urllib.request.build_opener(NoRedirect)


def call(url, form=None):
    data = urllib.parse.urlencode(form).encode() if form is not None else None
    try:
        with opener.open(urllib.request.Request(url, data=data), timeout=30) as reply:
            return reply.status, dict(reply.headers), reply.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read().decode()


def check(condition, what):
    if not condition:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)


process = subprocess.Popen([backend, "--port", "0", "--seed", seed], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
try:
    address = None
    for line in process.stdout:
        if line.startswith("listening on "):
            address = "http://" + line.split()[-1]
            break
    check(address, "the backend did not start")
    callback = address + "/korvane-local/europe-west1/oauthCallback"
    asked = {"response_type": "code", "client_id": "korvane-desktop", "redirect_uri": callback,
             "scope": "Mail.Read offline_access", "state": "attempt-1"}

    status, _, page = call(address + "/oauth/authorize?" + urllib.parse.urlencode(asked))
    check(status == 200 and "<li>Mail.Read</li>" in page and 'value="allow"' in page, f"no consent page: {status} {page}")
    elsewhere = dict(asked, redirect_uri="https://elders.example/terug")
    status, headers, _ = call(address + "/oauth/authorize?" + urllib.parse.urlencode(elsewhere))
    check(status == 400 and "Location" not in headers, "a foreign redirect is refused")
    status, headers, _ = call(address + "/oauth/authorize", dict(elsewhere, decision="allow"))
    check(status == 400 and "Location" not in headers, "a foreign redirect is refused after the decision too")

    status, headers, _ = call(address + "/oauth/authorize", dict(asked, decision="deny"))
    check(status == 303 and headers["Location"] == callback + "?error=access_denied&state=attempt-1", f"deny: {headers}")
    status, headers, _ = call(address + "/oauth/authorize", dict(asked, decision="allow"))
    back = urllib.parse.urlparse(headers.get("Location", ""))
    returned = urllib.parse.parse_qs(back.query)
    check(status == 303 and back._replace(query="").geturl() == callback and returned.get("state") == ["attempt-1"], f"allow: {headers}")
    code = returned["code"][0]

    exchange = {"grant_type": "authorization_code", "code": code, "redirect_uri": callback, "client_id": "korvane-desktop"}
    status, _, body = call(address + "/oauth/token", exchange)
    tokens = json.loads(body)
    check(status == 200 and tokens["access_token"] and tokens["token_type"] == "Bearer" and tokens["scope"] == "Mail.Read offline_access",
          f"token: {status} {body}")
    status, _, body = call(address + "/oauth/token", exchange)
    check(status == 400 and json.loads(body)["error"] == "invalid_grant", "a code is traded once")

    refresh = {"grant_type": "refresh_token", "refresh_token": tokens["refresh_token"], "client_id": "korvane-desktop"}
    status, _, body = call(address + "/oauth/token", refresh)
    renewed = json.loads(body)
    check(status == 200 and renewed["access_token"] not in ("", tokens["access_token"]), f"refresh: {status} {body}")
    status, _, body = call(address + "/oauth/token", refresh)
    check(status == 400, "a refresh token is used once")
finally:
    process.terminate()
    process.wait(timeout=30)
