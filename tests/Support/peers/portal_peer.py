#!/usr/bin/env python3
"""An account-portal server on a loopback address for the portal client's tests.

Written from the portal's request and reply documents. Python's standard library only
(http.server, ssl, xml.etree).

Usage: portal_peer.py SCENARIO.json
Prints its port, then one line per request it answers:
  request {"method": ..., "path": ..., "headers": {...}, "body": text, "fields": {tag: text}}
where "fields" are the children of the body's Request element as xml.etree reads them (an
element without text gives ""; a body that does not parse gives {"error": reason}).

Scenario keys:
  cert, key   PEM files: serve HTTPS with them (without: plain HTTP)
  bind        the address to listen on: "127.0.0.1" (the default) or "::1"
  routes      {"<path>": [reply, ...]}: the replies of that path in turn (the last one repeats);
              a reply is {"status": n, "body": text} and optionally "delay": seconds
Paths not in routes get 404 with an empty body.
"""
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import xml.etree.ElementTree as ET

threading.Timer(60, lambda: os._exit(3)).start()

with open(sys.argv[1]) as file:
    SCENARIO = json.load(file)
ROUTES = SCENARIO.get("routes", {})
SERVED = {}
LOCK = threading.Lock()


def fields_of(body):
    if not body:
        return {}
    try:
        root = ET.fromstring(body)
    except ET.ParseError as error:
        return {"error": str(error)}
    return {child.tag: child.text or "" for child in root}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, method):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        record = {"method": method, "path": self.path, "headers": dict(self.headers.items()), "body": body,
                  "fields": fields_of(body)}
        print("request " + json.dumps(record), flush=True)
        with LOCK:
            replies = ROUTES.get(self.path)
            if replies:
                n = SERVED.get(self.path, 0)
                SERVED[self.path] = n + 1
                reply = replies[min(n, len(replies) - 1)]
            else:
                reply = {"status": 404, "body": ""}
        time.sleep(reply.get("delay", 0))
        data = reply.get("body", "").encode("utf-8")
        self.send_response(reply["status"])
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.answer("GET")

    def do_POST(self):
        self.answer("POST")


class Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6 if ":" in SCENARIO.get("bind", "") else socket.AF_INET


server = Server((SCENARIO.get("bind", "127.0.0.1"), 0), Handler)
if "cert" in SCENARIO:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(SCENARIO["cert"], SCENARIO["key"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
