# Build-template codes written independently from their bit layout: an encoder and a decoder of
# both kinds over synthetic attribute and skill tables (the same formulas the C++ test installs).
#
# Input lines (file given as argv[1]):
#   S prim sec count a0 v0 ... s0..s7 CODE   a skill record and the code our side wrote for it
#   E count (slot item ucount u0 u1 u2 dye)*7 CODE
#   T text                                  a text for the three decoders (skill, equip, either)
# Output line per input: for S and E "<our encoding> | <decode of CODE>", for T
# "<skill decode> | <equip decode> | <either kind>"; a decode is "X" or the record's fields.

import sys

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
PROF_NONE = 11


def attrib_prof(a):
    return PROF_NONE if a == 50 else a % 10 + 1


def attrib_primary(a):
    return a < 10


def skill_prof(s):
    return s % 11


def skill_template_ok(s):
    return s % 7 != 0


class Writer:
    def __init__(self):
        self.bits = []

    def put(self, width, value):
        assert 0 <= value < (1 << width) or (width == 0 and value == 0)
        for i in range(width):
            self.bits.append((value >> i) & 1)

    def text(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        chars = (len(bits) + 5) // 6
        bits = bits + [0] * (chars * 6 - len(bits))
        return "".join(ALPHABET[sum(bits[6 * c + i] << i for i in range(6))] for c in range(chars))


class Reader:
    def __init__(self, text):
        bits = []
        for ch in text:
            if ch not in ALPHABET:
                break
            v = ALPHABET.index(ch)
            bits += [(v >> i) & 1 for i in range(6)]
        self.bits = bits + [0] * (-len(bits) % 8)
        self.pos = 0
        self.error = False

    def get(self, width):
        v = 0
        for i in range(width):
            if self.pos < len(self.bits):
                v |= self.bits[self.pos] << i
                self.pos += 1
            else:
                self.error = True
        return v


def width_of(v):
    return v.bit_length()


def encode_skill(prim, sec, attribs, skills):
    w = Writer()
    w.put(4, 14)
    w.put(4, 0)
    m = max(prim, sec) or 1
    b = width_of(m) - 1
    k = 0 if b + 1 < 5 else (b - 2) // 2
    w.put(2, k)
    w.put(2 * k + 4, prim)
    w.put(2 * k + 4, sec)
    w.put(4, len(attribs))
    b = width_of(max([1] + [a for a, _ in attribs])) - 1
    aw = b - 3 if b >= 4 else 0
    w.put(4, aw)
    for a, v in attribs:
        w.put(aw + 4, a)
        w.put(4, v)
    b = width_of(max([1] + skills)) - 1
    sw = b - 7 if b >= 8 else 0
    w.put(4, sw)
    for s in skills:
        w.put(sw + 8, s)
    return w.text()


def encode_equip(items):
    w = Writer()
    w.put(4, 15)
    w.put(4, 0)
    w.put(4, 9)
    w.put(4, 9)
    w.put(3, len(items))
    for slot, item, unlocks, dye in items:
        w.put(3, slot)
        w.put(9, item)
        w.put(2, len(unlocks))
        w.put(4, dye)
        for u in unlocks:
            w.put(9, u)
    return w.text()


def skill_body(r):
    k = r.get(2)
    prim = r.get(2 * k + 4)
    sec = r.get(2 * k + 4)
    count = r.get(4)
    aw = r.get(4) + 4
    ok = prim != 0 and prim < 11 and sec < 11 and count < 12
    pairs = []
    for _ in range(min(count, 12)):
        a = r.get(aw)
        v = r.get(4)
        pairs.append((a, v))
        if v > 12 or a > 50:
            ok = False
            continue
        p = attrib_prof(a)
        if p == PROF_NONE or p not in (prim, sec) or (attrib_primary(a) and p != prim):
            ok = False
    sw = r.get(4) + 8
    skills = [r.get(sw) for _ in range(8)]
    for s in skills:
        if s and not (s < 3436 and skill_template_ok(s) and skill_prof(s) in (0, prim, sec)):
            ok = False
    if not ok or r.error:
        return None
    return "S %d %d %d %s %s" % (prim, sec, count, " ".join("%d %d" % p for p in pairs), " ".join(map(str, skills)))


def equip_body(r):
    a = r.get(4)
    b = r.get(4)
    count = r.get(3)
    ok = True
    out = []
    for _ in range(count):
        slot = r.get(3)
        item = r.get(a)
        uc = r.get(2)
        dye = r.get(4)
        if item > 339 or uc > 3 or dye > 13 or dye == 1:
            ok = False
        us = [r.get(b) for _ in range(uc)]
        if any(u >= 390 for u in us):
            ok = False
        out.append("%d %d %d %s %d" % (slot, item, uc, " ".join(map(str, us)), dye))
    if not ok or r.error:
        return None
    return "E %d %s" % (count, " ".join(out))


def header(r):
    tag = r.get(4)
    if tag in (14, 15) and r.get(4) != 0:
        return None
    return tag


def decode(text, kind):
    r = Reader(text)
    tag = header(r)
    if tag is None:
        return "2" if kind == "either" else "X"
    if kind == "skill":
        if tag == 15:
            return "X"
        return skill_body(r) or "X"
    if kind == "equip":
        if tag == 14:
            return "X"
        return equip_body(r) or "X"
    if tag in (15, 1):
        return "1" if equip_body(r) else "2"
    return "0" if skill_body(r) else "2"


def main(path):
    for line in open(path):
        f = line.split()
        if not f:
            continue
        if f[0] == "S":
            prim, sec, count = int(f[1]), int(f[2]), int(f[3])
            nums = list(map(int, f[4:4 + 2 * count + 8]))
            attribs = [(nums[2 * i], nums[2 * i + 1]) for i in range(count)]
            skills = nums[2 * count:]
            print(encode_skill(prim, sec, attribs, skills), "|", decode(f[-1], "skill"))
        elif f[0] == "E":
            count = int(f[1])
            items = []
            at = 2
            for _ in range(count):
                slot, item, uc = int(f[at]), int(f[at + 1]), int(f[at + 2])
                us = list(map(int, f[at + 3:at + 3 + uc]))
                dye = int(f[at + 3 + uc])
                items.append((slot, item, us, dye))
                at += 4 + uc
            print(encode_equip(items), "|", decode(f[-1], "equip"))
        else:
            text = line[2:].rstrip("\n")
            print(decode(text, "skill"), "|", decode(text, "equip"), "|", decode(text, "either"))


if __name__ == "__main__":
    main(sys.argv[1])
