#!/usr/bin/env python3
"""A message-connection server on 127.0.0.1 for the message layer's tests.

Written from the byte layouts of the protocol: the handshake records, the Diffie-Hellman key
agreement over a 512-bit group of its own, the folding of the 20-byte key input and the RC4
stream, and the field codec of the message layouts. Python's standard library only.

Usage: msg_peer.py SCENARIO.json
Prints its port, then the key-agreement block as hex (version 1, g, p, Y), then one line per event:
  "key ok" once the client's key record arrived, "expect ok" or "expect mismatch OURS THEIRS"
  once the client's messages arrived, "error TEXT" on anything unexpected, "done" at the end.

Scenario keys:
  protocol  "auth" or "game": the built-in tables of that protocol's client and server messages
            (below) in place of layouts
  bind      the loopback address to listen on (default 127.0.0.1; any 127.x.y.z)
  hello     a byte count: the client's first bytes before its key record, printed as
            "hello HEX"
  layouts   {"<id>": [descriptor words]}: every layout either side uses (word 0 is the id)
  client    {"<id>": "field list"}: more client messages, in the field-list notation below, added
            to the protocol's table
  server    {"<id>": "field list"}: more server messages, the same way
  refuse    a status: answer the client's key record with a refusal record instead of a key
  send      [{"id": n, "values": [...]}]: messages sent right after the key record
  chunks    [sizes]: cut the key record and those messages into pieces of these sizes, sent
            apart (the rest goes in one last piece)
  expect    [{"id": n, "values": [...]}]: messages the client will send, compared byte by byte
            with this peer's own encoding of them
  decode    true: after the above, every message the client sends is decoded by the layouts and
            printed as "recv JSON" ({"id": n, "values": [...]}), until the client closes
  reply     {"<id>": [messages]}: sent (encrypted) whenever the client's message of that id has
            been decoded ("close" in place of a message closes the connection); a value "@N"
            stands for value N of the client's message (its transaction id is "@0")
  secret    true: prints "secret HEX" with the 20 key bytes this peer agreed with the client
Values by field kind: 0, 1, 4, 8, 11, 12 an integer (11 and 12 a count); 2, 3 a list of
integers; 5, 6, 9, 10 hex text; 7 a string; a kind 12 field's elements follow as a list of
value lists in place of the count.
"""
import json
import os
import random
import socket
import struct
import sys
import threading
import time

threading.Timer(60, lambda: os._exit(3)).start()
M32 = 0xFFFFFFFF


# ---- RC4 and the key folding ------------------------------------------------------------------
class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def copy(self):
        other = Rc4.__new__(Rc4)
        other.s, other.i, other.j = list(self.s), self.i, self.j
        return other

    def process(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(len(data))
        for n, b in enumerate(data):
            i = (i + 1) & 255
            j = (j + s[i]) & 255
            s[i], s[j] = s[j], s[i]
            out[n] = b ^ s[(s[i] + s[j]) & 255]
        self.i, self.j = i, j
        return bytes(out)


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & M32


def fold_key(key):
    """Folds key material into the 20-byte RC4 key: repeat or XOR onto 20 bytes, then rounds 0-4
    of the SHA-1 compression from its initial values, the working variables added back."""
    out = bytearray(key[k % len(key)] for k in range(20))
    for k in range(20, len(key)):
        out[k % 20] ^= key[k]
    w = struct.unpack("<5I", bytes(out))
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    for t in range(5):
        f = (b & c) | (~b & d & M32)
        a, b, c, d, e = (rotl(a, 5) + f + e + 0x5A827999 + w[t]) & M32, a, rotl(b, 30), c, d
    return struct.pack("<5I", (w[0] + a) & M32, (w[1] + b) & M32, (w[2] + c) & M32, (w[3] + d) & M32,
                       (w[4] + e) & M32)


# RFC 6229: key 0x0102030405, key stream at offsets 0 and 16.
_check = Rc4(bytes([1, 2, 3, 4, 5])).process(bytes(32)).hex()
if _check != "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919":
    print("error rc4 self-check", flush=True)
    sys.exit(2)


# ---- The group ----------------------------------------------------------------------------------
def probable_prime(n, rng):
    if n % 2 == 0:
        return False
    d, r = n - 1, 0
    while d % 2 == 0:
        d //= 2
        r += 1
    for _ in range(32):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def make_group():
    rng = random.Random(6112)
    while True:
        p = rng.getrandbits(512) | (1 << 511) | 1
        if probable_prime(p, rng):
            return p


P = make_group()
G = 2
Y_PRIVATE = random.SystemRandom().getrandbits(256) | 1
Y = pow(G, Y_PRIVATE, P)


def le(n, size):
    return n.to_bytes(size, "little")


# ---- Field codec ----------------------------------------------------------------------------------
def encode_fields(words, values, out):
    var_bytes = 0
    vi = 0
    for n, word in enumerate(words):
        kind, index, count = word & 15, (word >> 4) & 15, word >> 8
        v = values[vi]
        vi += 1
        if kind in (0, 1):
            out += le(v, 4)
        elif kind in (2, 3):
            for x in v:
                out += le(x, 4)
        elif kind in (4, 8):
            out += le(v, count)
        elif kind in (5, 9):
            data = bytes.fromhex(v)
            assert len(data) == count
            out += data
        elif kind == 11:
            assert v <= count
            out += le(v, 2)
            var_bytes = v << index
        elif kind in (6, 10):
            data = bytes.fromhex(v)
            assert len(data) == var_bytes
            out += data
        elif kind == 7:
            units = v.encode("utf-16-le")
            assert len(units) // 2 < count
            out += le(len(units) // 2, 2) + units
        elif kind == 12:
            assert len(v) <= count
            out += le(len(v), 1)
            for element in v:
                encode_fields(words[n + 1:], element, out)
            return
        else:
            raise ValueError("kind %d" % kind)


def encode(layouts, message, client):
    words = layouts[str(message["id"])]
    out = bytearray(le(message["id"] | (0x8000 if client else 0), 2))
    encode_fields(words[1:], message["values"], out)
    return bytes(out)


# ---- The server protocols' tables -------------------------------------------------------------------
# Written from the protocols' field lists: "u32", "u8", "u16", "bN" a block of N bytes, "sN" a
# string of at most N - 1 characters, "vN" a u16 count and at most N bytes, "wN" a u16 count and at
# most N u32 words, "aN:(...)" an array of at most N elements with a u8 count.
def field_words(spec):
    words = []
    for item in spec.split():
        if item == "u32":
            words.append(0)
        elif item == "u8":
            words.append(4 | (1 << 8))
        elif item == "u16":
            words.append(4 | (2 << 8))
        elif item[0] == "b":
            words.append(5 | (int(item[1:]) << 8))
        elif item[0] == "s":
            words.append(7 | (1 << 4) | (int(item[1:]) << 8))
        elif item[0] == "v":
            words += [11 | (int(item[1:]) << 8), 6]
        elif item[0] == "w":
            words += [11 | (2 << 4) | (int(item[1:]) << 8), 6]
        elif item[0] == "a":
            words.append(12 | (int(item[1:]) << 8))
        else:
            raise ValueError(item)
    return words


AUTH_CLIENT = {
    0: "u32", 1: "s32 s32", 2: "u32 b16", 4: "u32", 5: "u32 u32 b20 b20 s64", 7: "u32 s20",
    9: "u32 s20 v64", 10: "u32 s20", 11: "u32 u32 u32 u32", 12: "u32 u32 b16", 13: "u32", 14: "u32",
    17: "s256", 22: "u32", 23: "u32", 24: "u32 s64", 25: "u32 u32 b20 b20", 26: "u32 u32 s20 s20",
    27: "u32 b16 s20", 32: "u32 v512", 33: "u32 u32", 35: "u32", 37: "u32 u32 u32 u32 u32 b16", 38: "u8",
    39: "u32", 41: "u32 u32 u32 u32 u32 u32", 42: "u32 s20 s20", 44: "u32 b8 u32 w128 w128", 45: "u32",
    53: "u32", 55: "u32 s20 s20", 56: "u32 b16 b16 s20 s32",
}
AUTH_SERVER = {
    0: "u32", 1: "u32 u32", 2: "u32 u32", 3: "u32 u32", 4: "u32 s2048", 7: "u32 b16 u32 s20 v64",
    8: "u32 u32 b24 u32", 9: "u32 u32 u32 b24 u32", 10: "u32 u32 b16 s20", 11: "u32 b16 s20 s20",
    12: "u32 s20 s256", 13: "u32 u32 s256 s256", 16: "u32 u32 b16 s20 s20 s256",
    17: "u32 u32 u32 b8 b8 b16 b16 u32 v200 u8 u32", 18: "u32 u32 b16 s20 s20 s256", 19: "u32",
    20: "u32 u32", 22: "u32 v2048", 23: "v4096", 24: "u32 b8 b8 v200", 26: "u32 a11 u8 u8",
    27: "u32 u32 u32 u32", 28: "u32 u32", 29: "u32 u32 u32", 32: "u32 u16 u8 u8 s20",
    33: "u32 u16 u8 u8 s20", 35: "u32 u32 b16", 38: "u32 u32",
}
GAME_CLIENT = {
    8: "", 9: "u32 u32",
    10: "b16 u32 u32 u32 b12 u32 u32 u32 u32 u32 u32 u32 s64 s20",
    11: "b16 u32 u32 u32 u32 s16 s128",
}
GAME_SERVER = {10: "u32 u32", 11: "u32", 12: "", 13: "u32", 14: "u32 u32 s256 s256"}
PROTOCOLS = {"auth": (AUTH_CLIENT, AUTH_SERVER), "game": (GAME_CLIENT, GAME_SERVER)}


def table(specs):
    return {str(k): [k] + field_words(v) for k, v in specs.items()}


# ---- The connection --------------------------------------------------------------------------------
def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise EOFError("closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def decode_fields(words, data, at, values):
    var_bytes = 0
    for n, word in enumerate(words):
        kind, index, count = word & 15, (word >> 4) & 15, word >> 8
        if kind in (0, 1):
            values.append(int.from_bytes(data[at:at + 4], "little"))
            at += 4
        elif kind in (2, 3):
            k = 2 if kind == 2 else 3
            values.append([int.from_bytes(data[at + 4 * i:at + 4 * i + 4], "little") for i in range(k)])
            at += 4 * k
        elif kind in (4, 8):
            values.append(int.from_bytes(data[at:at + count], "little"))
            at += count
        elif kind in (5, 9):
            values.append(data[at:at + count].hex())
            at += count
        elif kind == 11:
            v = int.from_bytes(data[at:at + 2], "little")
            if v > count:
                raise ValueError("count %d above %d" % (v, count))
            values.append(v)
            var_bytes = v << index
            at += 2
        elif kind in (6, 10):
            values.append(data[at:at + var_bytes].hex())
            at += var_bytes
        elif kind == 7:
            n16 = int.from_bytes(data[at:at + 2], "little")
            if n16 >= count:
                raise ValueError("string of %d above %d" % (n16, count))
            values.append(data[at + 2:at + 2 + 2 * n16].decode("utf-16-le"))
            at += 2 + 2 * n16
        elif kind == 12:
            elements = data[at]
            at += 1
            out = []
            for _ in range(elements):
                element = []
                at = decode_fields(words[n + 1:], data, at, element)
                out.append(element)
            values.append(out)
            return at
        else:
            raise ValueError("kind %d" % kind)
        if at > len(data):
            raise EOFError("short")
    return at


class Decoder:
    """Decodes the client's decrypted stream message by message."""

    def __init__(self, layouts):
        self.layouts, self.data = layouts, b""

    def feed(self, data):
        self.data += data
        out = []
        while len(self.data) >= 2:
            head = int.from_bytes(self.data[:2], "little")
            if not head & 0x8000:
                raise ValueError("client message without bit 15: %04x" % head)
            ident = head & 0x7FFF
            words = self.layouts.get(str(ident))
            if words is None:
                raise ValueError("no layout for client message %d" % ident)
            values = []
            try:
                at = decode_fields(words[1:], self.data, 2, values)
            except (EOFError, IndexError):
                break
            if at > len(self.data):
                break
            self.data = self.data[at:]
            out.append({"id": ident, "values": values})
        return out


def fill(values, received):
    """A reply's values with each "@N" replaced by value N of the client's message."""
    out = []
    for v in values:
        if isinstance(v, str) and v.startswith("@"):
            out.append(received[int(v[1:])])
        elif isinstance(v, list):
            out.append(fill(v, received))
        else:
            out.append(v)
    return out


def serve(conn, scenario):
    layouts = scenario.get("layouts", {})
    client_layouts = server_layouts = layouts
    if "protocol" in scenario:
        client, server = PROTOCOLS[scenario["protocol"]]
        client_layouts, server_layouts = table(client), table(server)
    if "client" in scenario:
        client_layouts = dict(client_layouts)
        client_layouts.update(table({int(k): v for k, v in scenario["client"].items()}))
    if "server" in scenario:
        server_layouts = dict(server_layouts)
        server_layouts.update(table({int(k): v for k, v in scenario["server"].items()}))
    if "hello" in scenario:
        print("hello %s" % recv_exact(conn, scenario["hello"]).hex(), flush=True)
    head = recv_exact(conn, 2)
    if head[0] != 0 or head[1] < 2:
        print("error client record %s" % head.hex(), flush=True)
        return
    x = int.from_bytes(recv_exact(conn, head[1] - 2), "little")
    if "refuse" in scenario:
        conn.sendall(bytes([2, 6]) + le(scenario["refuse"], 4))
        print("refused", flush=True)
        return
    z = pow(x, Y_PRIVATE, P)
    key_bytes = le(z, 64)[:20]
    payload = os.urandom(20)
    cipher = Rc4(fold_key(bytes(a ^ b for a, b in zip(payload, key_bytes))))
    recv_cipher = cipher.copy()
    print("key ok", flush=True)
    if scenario.get("secret"):
        print("secret %s" % key_bytes.hex(), flush=True)

    stream = bytes([1, 22]) + payload
    plain = b"".join(encode(server_layouts, m, False) for m in scenario.get("send", []))
    stream += cipher.process(plain)
    at = 0
    for size in scenario.get("chunks", []):
        conn.sendall(stream[at:at + size])
        at += size
        time.sleep(0.05)
    conn.sendall(stream[at:])

    expected = b"".join(encode(client_layouts, m, True) for m in scenario.get("expect", []))
    if expected:
        got = recv_cipher.process(recv_exact(conn, len(expected)))
        if got == expected:
            print("expect ok", flush=True)
        else:
            print("expect mismatch %s %s" % (expected.hex(), got.hex()), flush=True)
    if scenario.get("decode"):
        decoder = Decoder(client_layouts)
        replies = scenario.get("reply", {})
        while True:
            try:
                data = conn.recv(65536)
            except ConnectionResetError:
                data = b""  # the client closes abortively
            if not data:
                print("closed", flush=True)
                return
            for message in decoder.feed(recv_cipher.process(data)):
                print("recv %s" % json.dumps(message), flush=True)
                for answer in replies.get(str(message["id"]), []):
                    if answer == "close":
                        print("closing", flush=True)
                        conn.close()
                        return
                    answer = {"id": answer["id"], "values": fill(answer["values"], message["values"])}
                    conn.sendall(cipher.process(encode(server_layouts, answer, False)))


def main():
    with open(sys.argv[1]) as file:
        scenario = json.load(file)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    bind = scenario.get("bind", "127.0.0.1")
    if not bind.startswith("127."):
        print("error not a loopback address", flush=True)
        sys.exit(2)
    server.bind((bind, scenario.get("port", 0)))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    print((le(1, 4) + le(G, 4) + le(P, 64) + le(Y, 64)).hex(), flush=True)
    conn, _ = server.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        serve(conn, scenario)
    except (EOFError, OSError, ValueError, AssertionError) as error:
        print("error %s" % error, flush=True)
    print("done", flush=True)
    try:
        conn.settimeout(10)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    conn.close()


main()
