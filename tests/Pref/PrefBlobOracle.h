// The blob oracle: an encoder and decoder of the preference blobs (converters of every older
// version included) written in Python from the stored format alone. Set DATA_PATH and DEFAULT_KEYS
// (the default key map, whose slots the key section leaves out) before it runs.
#pragma once

// Python source held as a raw string, so its text must not contain the closing delimiter. For each
// line of DATA_PATH it fills a state from the initial column, lifts the blob one version at a time
// to 8 for location A or 5 for C, then applies its sections in order over that state. A blob that
// is too new or fails to convert leaves the state untouched, while a damaged section stops the
// reading but keeps what was already applied. The RESETS windows return to their initial values
// only after a complete read at A, chosen by the version before conversion. Encoding is compared
// byte for byte, unless the source is "-".
inline const char* const PREF_BLOB_ORACLE = R"PY(
# Preference blobs as the stored format describes them, for the blob tests: an encoder, a decoder
# with the converters of every older version, and the state both work on. Input lines:
#   <location A|C> <blob hex> <initial state> <state the blob reads to> <state it was written from, or ->
# A state is "f:k=v,...;K:s=c,...;s:hex,...;v:k=v,...;w:k=f/x0/y1/x1/y0,...". For each line it
# prints "ok" or what differs.
import sys, struct

FLAG_KEYS = {  # location -> flag keys
    'A': [72,73,17,16,31,35,18,19,20,21,22,48,76,9,5,3,47,38,37,63,64,65,66,67,68,69,70,71,30,79,53,54,55,56,57,52,
          4,77,43,42,50,60,75,14,78,25,26,27,28,8,41,74,88,94,95,96,97,98,99,100,101],
    'C': [36,58,10,11,12,13,6,7],
}
VALUE_KEYS = {'A': [27,29,30,31,32,24,25,26,33,40], 'C': []}
STRING_COUNT = {'A': 1, 'C': 0}
WINDOW_KEYS = [49,50,55,44,3,58,103,0,77,78,7,82,5,48,104,56,76,54,53,105,57,59,10,6,60,4,45,61,29,62,11,13,12,8,
               63,106,9,1,14,15,28,18,19,20,90,21,22,23,47,24,25,80,26,27,68,69,70,31,17,39,81,32,33,93,89,34,42,
               35,46,36,91,51,65,66,85,30,16,84,86,87,88,79,37,64,38,92,52,83,71,72,73,74,75,40,67,43,94,95,96,97,
               98,99,100,101,102]
def window_location(index):
    return 'L' if index == 73 else 'C' if index == 96 else 'A'
VERSION = {'A': 8, 'C': 5}

def nameable(code):
    return code <= 116 or 128 <= code <= 297

# ---- State ------------------------------------------------------------------------------------
def parse_state(text):
    state = {'f': {}, 'K': {}, 's': [], 'v': {}, 'w': {}}
    for part in text.split(';'):
        tag, _, body = part.partition(':')
        items = [x for x in body.split(',') if x]
        if tag == 's':
            state['s'] = [bytes.fromhex(x[1:]).decode('utf-16-le', 'surrogatepass') for x in items]
        elif tag == 'w':
            for item in items:
                k, v = item.split('=')
                state['w'][int(k)] = [int(x) for x in v.split('/')]
        else:
            for item in items:
                k, v = item.split('=')
                state[tag][int(k)] = int(v)
    return state

def dump_state(state):
    f = ','.join('%d=%d' % (k, state['f'][k]) for k in sorted(state['f']))
    K = ','.join('%d=%d' % (k, state['K'][k]) for k in sorted(state['K']) if state['K'][k] != DEFAULT_KEYS[k])
    s = ','.join('x' + t.encode('utf-16-le', 'surrogatepass').hex() for t in state['s'])
    v = ','.join('%d=%d' % (k, state['v'][k]) for k in sorted(state['v']))
    w = ','.join('%d=%s' % (k, '/'.join(str(x) for x in state['w'][k])) for k in sorted(state['w']))
    return 'f:%s;K:%s;s:%s;v:%s;w:%s' % (f, K, s, v, w)

# ---- Encoder ----------------------------------------------------------------------------------
def mask_bytes(keys):
    if not keys:
        return 0
    return 4 * (max(keys) // 32 + 1)

def mask(keys, n):
    out = bytearray(n)
    for k in keys:
        out[k >> 3] |= 1 << (k & 7)
    return bytes(out)

def section(tag, payload):
    return tag.encode() + struct.pack('<H', len(payload)) + payload

def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v

def part(low, high, low_anchor, high_anchor):
    if low_anchor:
        pos, ext = s16(low), (high - low) & 0xFFFF
    elif high_anchor:
        pos, ext = s16(high), (low - high) & 0xFFFF
    else:
        pos, ext = s16(low), (low + high) & 0xFFFF
    if ext & 0x8000:
        ext = 0
    short = ext <= 254 and -126 <= pos <= 126
    return (struct.pack('<bB', pos, ext) if short else struct.pack('<hH', pos, ext)), short

def encode(location, state):
    out = struct.pack('<H', VERSION[location])
    keys = FLAG_KEYS[location]
    n = mask_bytes(keys)
    out += section('f', bytes([n]) + mask(keys, n) + mask([k for k in keys if state['f'][k]], n))
    if location == 'A':
        entries = [(s, c) for s, c in sorted(state['K'].items()) if c != DEFAULT_KEYS[s]]
        out += section('K', struct.pack('<H', len(entries)) + b''.join(struct.pack('<HH', s, c) for s, c in entries))
    body = b''
    for text in state['s']:
        units = text.encode('utf-16-le', 'surrogatepass')
        body += bytes([len(units) // 2 + 1]) + units + b'\0\0'
    out += section('s', body)
    keys = VALUE_KEYS[location]
    n = mask_bytes(keys)
    bits, count = 0, 0
    for k in sorted(keys):
        value = state['v'][k] & 0xFFFFFFFF
        b = value.bit_length() or 1
        w = 3 if b >= 16 else 2 if b >= 8 else 1 if b >= 4 else 0
        bits |= w << count
        count += 2
        bits |= value << count
        count += 4 << w
    out += section('v', bytes([n]) + mask(keys, n) + bits.to_bytes((count + 7) // 8, 'little'))
    present = [i for i in range(105) if window_location(i) == location and (state['w'][i][0] & 0x43) != 3]
    wkeys = sorted(WINDOW_KEYS[i] for i in present)
    n = mask_bytes(wkeys)
    body = bytes([n]) + mask(wkeys, n)
    index_of = {WINDOW_KEYS[i]: i for i in present}
    for k in wkeys:
        flags, x0, y1, x1, y0 = state['w'][index_of[k]]
        xp, xs = part(x0, x1, flags & 0x04, flags & 0x10)
        yp, ys = part(y1, y0, flags & 0x08, flags & 0x20)
        packed = (flags & 1) | ((flags >> 1) & 0x1E) | (0x20 if xs else 0) | (0x40 if ys else 0) | (0x80 if flags & 0x40 else 0)
        body += bytes([packed]) + xp + yp
    out += section('w', body)
    return out

# ---- Converters -------------------------------------------------------------------------------
class Fail(Exception):
    pass

def take(data, pos, n):
    if pos + n > len(data):
        raise Fail()
    return data[pos:pos + n], pos + n

def key_body(data, pos):
    c, p = take(data, pos, 1)
    _, p = take(data, p, 2 * c[0])
    return p

def window_body(data, pos, on_record=None):
    n, p = take(data, pos, 1)
    m, p = take(data, p, n[0])
    for k in range(8 * n[0]):
        if m[k >> 3] & (1 << (k & 7)):
            f, q = take(data, p, 1)
            if on_record:
                on_record(k, p)
            _, q = take(data, q, 2 if f[0] & 0x20 else 4)
            _, q = take(data, q, 2 if f[0] & 0x40 else 4)
            p = q
    return p

def items(data):  # the items of a version without lengths, as (tag, body start)
    pos = 2
    while pos < len(data):
        yield data[pos], pos + 1
        pos = yield

def upgrade(location, data):
    version = data[0] | (data[1] << 8)
    while version < VERSION[location]:
        out = struct.pack('<H', version + 1)
        pos = 2
        if location == 'C' and version == 2:
            if len(data) < 3 or (len(data) - 3) % 2 or (len(data) - 3) // 2 > 255:
                raise Fail()
            out += b'f' + struct.pack('<H', (data[2] & 7) << 3)
            if len(data) > 3:
                out += b'k' + bytes([(len(data) - 3) // 2]) + data[3:]
        elif location == 'A' and version >= 4:
            out += data[2:]
        elif (location == 'A' and version in (0,)) or (location == 'C' and version in (0, 1)):
            raise Fail()
        else:
            while pos < len(data):
                tag = chr(data[pos]); pos += 1
                start = pos
                if location == 'A' and version == 1:
                    if tag == 'f':
                        b, pos = take(data, pos, 2)
                        bits = b[0] | (b[1] << 8)
                        out += b'f' + struct.pack('<HH', 0x78, (bits & 0x38) | (~bits & 0x40))
                    elif tag == 'k':
                        pos = key_body(data, pos); out += b'k' + data[start:pos]
                    else:
                        raise Fail()
                elif location == 'A' and version == 2:
                    if tag == 'f':
                        _, pos = take(data, pos, 4); out += b'f\x02' + data[start:pos]
                    elif tag == 'k':
                        pos = key_body(data, pos); out += b'k' + data[start:pos]
                    else:
                        raise Fail()
                elif location == 'A' and version == 3:
                    if tag == 'f':
                        n, p = take(data, pos, 1); _, pos = take(data, p, 2 * n[0])
                    elif tag in 'ks':
                        pos = key_body(data, pos)
                    elif tag == 'w':
                        pos = window_body(data, pos)
                    else:
                        raise Fail()
                    body = bytearray(data[start:pos])
                    if tag == 'w':
                        def hide(k, at):
                            for i in range(44, 73):
                                if WINDOW_KEYS[i] == k and window_location(i) == 'A':
                                    body[at - start] &= 0xFE
                        window_body(data, start, hide)
                    out += tag.encode() + struct.pack('<H', len(body)) + bytes(body)
                elif location == 'C' and version == 3:
                    if tag == 'f':
                        b, pos = take(data, pos, 2); out += b'f' + b + b
                    elif tag == 'k':
                        pos = key_body(data, pos); out += b'k' + data[start:pos]
                    else:
                        raise Fail()
                elif location == 'C' and version == 4:
                    if tag == 'f':
                        _, pos = take(data, pos, 4); out += b'f' + struct.pack('<H', 5) + b'\x02' + data[start:pos]
                    elif tag == 'k':
                        pos = key_body(data, pos)
                    elif tag == 'w':
                        pos = window_body(data, pos)
                    else:
                        raise Fail()
        data = out
        version += 1
    return data

# ---- Decoder ----------------------------------------------------------------------------------
RESETS = {4: [19, 59], 5: [7], 6: [76], 7: [58]}

def decode(location, data, state, defaults):
    if len(data) < 2:
        return
    version = data[0] | (data[1] << 8)
    if version > VERSION[location]:
        return
    try:
        data = upgrade(location, data)
    except Fail:
        return
    pos, complete = 2, True
    while pos < len(data):
        if pos + 3 > len(data):
            complete = False; break
        tag = chr(data[pos]); length = data[pos + 1] | (data[pos + 2] << 8)
        body = data[pos + 3:pos + 3 + length]
        if len(body) < length:
            complete = False; break
        pos += 3 + length
        try:
            read_section(location, tag, body, state)
        except Fail:
            complete = False; break
    if complete and location == 'A':
        for i in RESETS.get(version, []):
            state['w'][i] = list(defaults['w'][i])

def read_section(location, tag, body, state):
    if tag == 'f':
        n, p = take(body, 0, 1); m, p = take(body, p, n[0]); v, p = take(body, p, n[0])
        for k in range(8 * n[0]):
            if m[k >> 3] & (1 << (k & 7)) and k in FLAG_KEYS[location]:
                state['f'][k] = 1 if v[k >> 3] & (1 << (k & 7)) else 0
    elif tag in 'Kk':
        wide = tag == 'K'
        c, p = take(body, 0, 2 if wide else 1)
        count = c[0] | (c[1] << 8) if wide else c[0]
        keymap = dict(state['K'])
        ended = False
        for _ in range(count):
            e, q = (body[p:p + (4 if wide else 2)], p + (4 if wide else 2))
            if len(e) < (4 if wide else 2):
                ended = True; break
            slot, code = struct.unpack('<HH', e) if wide else (e[0], e[1])
            if slot >= 117:
                ended = True; break
            p = q
            if nameable(code):
                keymap[slot] = code
        if location == 'A':
            state['K'] = keymap
        if ended:
            raise Fail()
    elif tag == 's':
        p = 0
        for i in range(STRING_COUNT[location]):
            c, p = take(body, p, 1)
            units, p = take(body, p, 2 * c[0])
            if c[0]:
                text = units[:2 * 255].decode('utf-16-le', 'surrogatepass')
                text = text.split('\0')[0][:254]
                state['s'][i] = text
    elif tag == 'v':
        n, p = take(body, 0, 1); m, p = take(body, p, n[0])
        stream = int.from_bytes(body[p:], 'little'); avail = 8 * (len(body) - p); used = 0
        for k in range(8 * n[0]):
            if m[k >> 3] & (1 << (k & 7)):
                if used + 2 > avail:
                    raise Fail()
                w = (stream >> used) & 3; used += 2
                bits = 4 << w
                if used + bits > avail:
                    raise Fail()
                value = (stream >> used) & ((1 << bits) - 1); used += bits
                if value & 0x80000000:
                    value -= 1 << 32
                if k in VALUE_KEYS[location]:
                    state['v'][k] = value
    elif tag == 'w':
        n, p = take(body, 0, 1); m, p = take(body, p, n[0])
        for k in range(8 * n[0]):
            if not m[k >> 3] & (1 << (k & 7)):
                continue
            f, p = take(body, p, 1); f = f[0]
            parts = []
            for short in (f & 0x20, f & 0x40):
                if short:
                    b, p = take(body, p, 2); parts.append(struct.unpack('<bB', b))
                else:
                    b, p = take(body, p, 4); parts.append(struct.unpack('<hH', b))
            flags = (f & 1) | ((f & 0x1E) << 1) | (0x40 if f & 0x80 else 0)
            (xp, xe), (yp, ye) = parts
            if flags & 0x04:
                x0, x1 = xp, xp + xe
            elif flags & 0x10:
                x1, x0 = xp, xp + xe
            else:
                x0, x1 = xp, xe - xp
            if flags & 0x08:
                y1, y0 = yp, yp + ye
            elif flags & 0x20:
                y0, y1 = yp, yp + ye
            else:
                y1, y0 = yp, ye - yp
            for i in range(105):
                if WINDOW_KEYS[i] == k and window_location(i) == location:
                    state['w'][i] = [flags, x0, y1, x1, y0]

for line in open(DATA_PATH):
    location, blob, initial, expected, source = line.split()
    blob = bytes.fromhex(blob[1:])
    defaults = parse_state(initial)
    state = parse_state(initial)
    decode(location, blob, state, defaults)
    problems = []
    if dump_state(state) != expected:
        problems.append('decoded ' + dump_state(state))
    if source != '-':
        encoded = encode(location, parse_state(source))
        if encoded != blob:
            problems.append('encoded ' + encoded.hex())
    print('ok' if not problems else ' | '.join(problems))
)PY";
