"""The composite data file, written from its byte layout alone (standard library only).

data_file(rows, records): rows is a list of race rows, each a dict {(profession, type): [ids]}
(lists not named are empty); records a list of Record. Record(type, profession, flags, files)
builds the header from its fields and the file slots given ({slot: file id}); Record(header=h,
files=...) writes a raw header and, for each of its bits 0-10, the slot's id (0 when not given).
truncated(data, n) drops the last n bytes.
"""
import struct

PROFESSIONS = 11
TYPES = 20
SLOTS = 11


class Record:
    def __init__(self, type=0, profession=0, flags=0, files=None, header=None):
        self.files = dict(files or {})
        if header is None:
            header = (type << 22) | (profession << 18) | flags
            for slot in self.files:
                header |= 1 << slot
        self.header = header

    def bytes(self):
        out = struct.pack('<I', self.header)
        for slot in range(SLOTS):
            if self.header >> slot & 1:
                out += struct.pack('<I', self.files.get(slot, 0))
        return out


def data_file(rows, records):
    out = struct.pack('<B', len(rows))
    for row in rows:
        for profession in range(PROFESSIONS):
            for type in range(TYPES):
                ids = row.get((profession, type), [])
                out += struct.pack('<H', len(ids)) + struct.pack('<%dH' % len(ids), *ids)
    for record in records:
        out += record.bytes()
    return out


def truncated(data, n):
    return data[:len(data) - n]
