"""Writes text string files for the tests, independently of the client's reader.

A file is the concatenation of one record per string id: a 6-byte header (u16 length of the
whole record, u16 base character, u8 bits per character, u8 reserved) and the payload. The
payload is either plain UTF-16LE text (base 0, 16 bits) or packed codes of `bits` bits each,
least significant bit first: code 0 ends the text, codes 1-31 are fixed characters and code
c >= 32 is the character base + c - 32. A payload may be enciphered with RC4 under a key folded
from the eight little-endian bytes of a 64-bit string key.

Usage: StringFileWriter.py --selftest         checks RC4 against RFC 6229 and prints "ok"
       StringFileWriter.py job.json           writes the files the job describes

job.json: {"files": [{"path": ..., "records": [record, ...]}]}; a record is
{"text": ..., "form": "plain" | "packed", "bits": n, "base": b, "key": k} or
{"raw": "<hex bytes>"} for records the tests damage on purpose.
"""
import json
import struct
import sys

FIXED = "0123456strnum()[]<>%#/:-'\" ,.!\n"  # codes 1-31


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def fold_key(key):
    """The 20-byte RC4 key made from key material of any length."""
    out = bytearray(key[k % len(key)] for k in range(20))
    for k in range(20, len(key)):
        out[k % 20] ^= key[k]
    w = list(struct.unpack("<5I", bytes(out)))
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    for t in range(5):
        f = (b & c) | (~b & d)
        temp = (rol(a, 5) + (f & 0xFFFFFFFF) + e + 0x5A827999 + w[t]) & 0xFFFFFFFF
        e, d, c, b, a = d, c, rol(b, 30), a, temp
    words = [(w[0] + a) & 0xFFFFFFFF, (w[1] + b) & 0xFFFFFFFF, (w[2] + c) & 0xFFFFFFFF,
             (w[3] + d) & 0xFFFFFFFF, (w[4] + e) & 0xFFFFFFFF]
    return struct.pack("<5I", *words)


def selftest():
    # RFC 6229, key stream at offsets 0 and 16.
    vectors = [
        ("0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"),
        ("0102030405060708090a0b0c0d0e0f10",
         "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"),
    ]
    for key, stream in vectors:
        got = rc4(bytes.fromhex(key), bytes(32)).hex()
        if got != stream:
            raise SystemExit("rc4 mismatch for key %s: %s" % (key, got))
    print("ok")


def pack(text, bits, base):
    codes = []
    for ch in text:
        if ch in FIXED:
            codes.append(FIXED.index(ch) + 1)
        else:
            code = ord(ch) - base + 32
            if code < 32 or code >= (1 << bits):
                raise SystemExit("character %r does not fit %d bits over base %#x" % (ch, bits, base))
            codes.append(code)
    value = 0
    for i, code in enumerate(codes):
        value |= code << (i * bits)
    size = (len(codes) * bits + 7) // 8
    return value.to_bytes(size, "little") if size else b""


def record(spec):
    if "raw" in spec:
        return bytes.fromhex(spec["raw"])
    form = spec.get("form", "plain")
    if form == "plain":
        payload, base, bits = spec["text"].encode("utf-16-le"), 0, 16
    else:
        base, bits = spec["base"], spec["bits"]
        payload = pack(spec["text"], bits, base)
    key = spec.get("key", 0)
    if key:
        payload = rc4(fold_key(struct.pack("<Q", key)), payload)
    return struct.pack("<HHBB", 6 + len(payload), base, bits, 0) + payload


def main():
    if sys.argv[1] == "--selftest":
        selftest()
        return
    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    for spec in job["files"]:
        with open(spec["path"], "wb") as out:
            for rec in spec["records"]:
                out.write(record(rec))
    print("ok")


main()
