#!/usr/bin/python3
"""A realtime speech service for tests, over aiortc, on 127.0.0.1 over HTTPS.

POST /v1/realtime/calls (application/sdp, bearer token) answers the offer: 201, "Location:
/v1/realtime/calls/rtc_<id>" and the answer SDP. POST /v1/realtime/client_secrets gives
{"value": "ek_..."}. GET /v1/test/stats reports the audio frames received and the data channel's
messages. On "oai-events" a "session.update" is answered with a binary message, a text that is not
JSON and then "session.updated"; then the events of the script file (a JSON list, optional) are
sent in order. The first line on standard output is
"listening on <port>".
"""
import argparse
import asyncio
import json
import secrets
import ssl

from aiortc import RTCPeerConnection, RTCSessionDescription

calls = {}
stats = {"audioFrames": 0, "messages": [], "calls": 0, "authorizations": []}


async def count_frames(track):
    while True:
        try:
            await track.recv()
        except Exception:
            return
        stats["audioFrames"] += 1


async def answer(offer_sdp, script):
    peer = RTCPeerConnection()
    call_id = "rtc_" + secrets.token_hex(8)
    calls[call_id] = peer

    @peer.on("track")
    def on_track(track):
        if track.kind == "audio":
            asyncio.ensure_future(count_frames(track))

    @peer.on("datachannel")
    def on_datachannel(channel):
        @channel.on("message")
        def on_message(message):
            if not isinstance(message, str):
                return
            stats["messages"].append(message)
            try:
                event = json.loads(message)
            except ValueError:
                return
            if event.get("type") == "session.update":
                # Noise the client must drop before the real answer.
                channel.send(b"\x00\x01binary")
                channel.send("not json {")
                channel.send(json.dumps({"type": "session.updated", "event_id": "evt_updated"}))
                for scripted in script:
                    channel.send(json.dumps(scripted))

    await peer.setRemoteDescription(RTCSessionDescription(sdp=offer_sdp, type="offer"))
    await peer.setLocalDescription(await peer.createAnswer())
    return call_id, peer.localDescription.sdp


async def handle(reader, writer, script):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        body = await reader.readexactly(int(headers.get("content-length", "0")))
        status, extra, reply = 404, {}, b""
        if method == "POST" and path == "/v1/realtime/calls":
            stats["calls"] += 1
            stats["authorizations"].append(headers.get("authorization", ""))
            if headers.get("content-type") != "application/sdp" or not headers.get("authorization", "").startswith("Bearer "):
                status = 400
            else:
                call_id, sdp = await answer(body.decode(), script)
                status, extra, reply = 201, {"Location": "/v1/realtime/calls/" + call_id, "Content-Type": "application/sdp"}, sdp.encode()
        elif method == "POST" and path == "/v1/realtime/client_secrets":
            status, extra = 200, {"Content-Type": "application/json"}
            reply = json.dumps({"value": "ek_" + secrets.token_hex(8)}).encode()
        elif method == "GET" and path == "/v1/test/stats":
            status, extra, reply = 200, {"Content-Type": "application/json"}, json.dumps(stats).encode()
        writer.write(("HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n" % (status, len(reply))).encode())
        for name, value in extra.items():
            writer.write(("%s: %s\r\n" % (name, value)).encode())
        writer.write(b"\r\n" + reply)
        await writer.drain()
    except Exception:
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script")
    arguments = parser.parse_args()
    script = json.load(open(arguments.script)) if arguments.script else []
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server = await asyncio.start_server(lambda r, w: handle(r, w, script), "127.0.0.1", 0, ssl=context)
    print("listening on %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
