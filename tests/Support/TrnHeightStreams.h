// Terrain height records written by an independent encoder: a Python program (standard library
// only) written from the record's bit layout alone, run at test time. It makes the height
// records of the terrain tests, the fuzz seeds and the benchmark: random, smooth and cliff
// height fields, or blocks of coefficients given directly, with the chunk header's bases and
// widths and the count width optionally forced. The heights it reports are those that its stored
// coefficients give under the record's integer transform, computed by the encoder itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

// The system's interpreter where there is one: it starts in a fraction of the time of a
// version manager's shim that may come first on the PATH.
inline std::string TrnPythonInterpreter() {
    // Only an executable file at that path is taken. The bare name leaves the search along PATH to
    // the shell that runs the command.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// TrnHeightEncode fills both members from a single run, and only when that run succeeds; a failed
// call leaves the object as it was.
struct TrnHeightStream {
    // Without the u32 length that precedes it in the encoder's output. Every chunk in it starts on
    // a byte boundary, as the encoder pads each one.
    std::vector<uint8_t> bytes;    // the record
    // All 1024 heights of a chunk come before those of the next, row by row within the chunk. With
    // two chunks side by side, index 32 is row 1, column 0 of the terrain, and index 1024 is row
    // 0, column 32.
    std::vector<int32_t> heights;  // dims.x * dims.y heights in chunk order
};

// request: the body of a JSON object with "cx" and "cy" (chunks), then either "kind" ("random",
// "smooth", "cliff") with "seed" (and "lo", "hi" for random), or "coefficients" (per chunk 64
// blocks of 16); optional "b0", "w0", "b1", "w1", "count_width", "escape_all". False (with the
// interpreter's output in *error) when the encoder fails.
inline bool TrnHeightEncode(const std::string& request, TrnHeightStream* out, std::string* error = nullptr) {
    // The transform rounds, so the heights must be computed back from the coefficients, not taken
    // from the field. One step on 1, 2, 3, 4 gives 3, 1, 1, 1, and its inverse gives 1, 3, 3, 5.
    // Apart from a block's first coefficient, a value from -512 to 510 becomes the symbol c + 512
    // (0 to 1022). Others, or all of them under escape_all, become symbol 1023 followed by c - b1
    // in w1 bits. A forced base or width that cannot hold a value trips an assert, which ends the
    // program with a failure status.
    static const char* const s_encoder = R"PY(
# Writer of terrain height records, from the record's bit layout alone: for each chunk of 32 x 32
# tiles a header (DC base and width, escape base and width), a canonical Huffman code (lengths
# from a Huffman tree, codes assigned as in the JPEG standard) stored as a count width, 18 counts
# and 10-bit symbols, then 64 blocks of 4 x 4 coefficients from a two-level Haar step on the rows
# and the columns; each chunk padded with zero bits to a byte. The request (REQUEST, set above)
# names the field; OUT receives the record's length (u32), the record, and the heights that the
# stored coefficients give (i32, chunk order).
import heapq
import math
import random
import struct


def bits_for(value):
    return max(1, int(value).bit_length())


def rnd(num, den):
    return (2 * num + den) // (2 * den)


def forward4(x0, x1, x2, x3):
    return (rnd(x0 + x1 + x2 + x3, 4), rnd((x2 + x3) - (x0 + x1), 4), rnd(x1 - x0, 2), rnd(x3 - x2, 2))


def inverse4(c0, c1, c2, c3):
    return (c0 - c1 - c2, c0 - c1 + c2, c0 + c1 - c3, c0 + c1 + c3)


def block_coefficients(h):
    """h: 4 rows of 4 heights -> 16 coefficients, C[r][c] = C(4r + c)."""
    rows = [forward4(*h[r]) for r in range(4)]
    cols = [forward4(rows[0][k], rows[1][k], rows[2][k], rows[3][k]) for k in range(4)]
    return [cols[k][m] for m in range(4) for k in range(4)]


def block_heights(c):
    cols = [inverse4(c[k], c[4 + k], c[8 + k], c[12 + k]) for k in range(4)]
    return [list(inverse4(cols[0][r], cols[1][r], cols[2][r], cols[3][r])) for r in range(4)]


def huffman_lengths(freq):
    if len(freq) == 1:
        return {next(iter(freq)): 1}
    heap = [(f, i, [s]) for i, (s, f) in enumerate(sorted(freq.items()))]
    heapq.heapify(heap)
    depth = {s: 0 for s in freq}
    tie = len(heap)
    while len(heap) > 1:
        f1, _, s1 = heapq.heappop(heap)
        f2, _, s2 = heapq.heappop(heap)
        for s in s1 + s2:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, tie, s1 + s2))
        tie += 1
    return depth


class Bits:
    def __init__(self):
        self.parts = []
        self.count = 0

    def put(self, n, v):
        assert 0 <= v < (1 << n), (n, v)
        self.parts.append(format(v, "0%db" % n))
        self.count += n

    def pad(self):
        if self.count % 8:
            self.put(8 - self.count % 8, 0)

    def to_bytes(self):
        text = "".join(self.parts)
        return int(text, 2).to_bytes(len(text) // 8, "big") if text else b""


def encode_chunk(blocks, req, bits):
    dcs = [b[0] for b in blocks]
    b0 = req.get("b0", min(dcs))
    w0 = req.get("w0", bits_for(max(dcs) - b0))
    assert -32768 <= b0 <= 32767 and 1 <= w0 <= 16
    symbols, escapes = [], []
    for b in blocks:
        for c in b[1:]:
            if -512 <= c <= 510 and not req.get("escape_all"):
                symbols.append(c + 512)
            else:
                symbols.append(1023)
                escapes.append(c)
    b1 = req.get("b1", min(escapes) if escapes else 0)
    w1 = req.get("w1", bits_for(max(escapes) - b1) if escapes else 1)
    assert -32768 <= b1 <= 32767 and 1 <= w1 <= 16
    freq = {}
    for s in symbols:
        freq[s] = freq.get(s, 0) + 1
    lengths = huffman_lengths(freq)
    assert max(lengths.values()) <= 18
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    counts = [0] * 19
    for s in order:
        counts[lengths[s]] += 1
    codes, code, i = {}, 0, 0
    for l in range(1, 19):
        for _ in range(counts[l]):
            codes[order[i]] = (code, l)
            code += 1
            i += 1
        code <<= 1
    width = req.get("count_width", bits_for(max(counts)))

    bits.put(16, b0 & 0xFFFF)
    bits.put(4, w0 - 1)
    bits.put(16, b1 & 0xFFFF)
    bits.put(4, w1 - 1)
    bits.pad()
    bits.put(8, width - 1)
    for l in range(1, 19):
        bits.put(width, counts[l])
    for s in order:
        bits.put(10, s)
    text = {s: format(code, "0%db" % l) for s, (code, l) in codes.items()}
    dc_format, escape_format = "0%db" % w0, "0%db" % w1
    parts, count, k = [], 0, 0
    for b in blocks:
        assert 0 <= b[0] - b0 < (1 << w0)
        parts.append(format(b[0] - b0, dc_format))
        count += w0
        for c in b[1:]:
            s = symbols[k]
            parts.append(text[s])
            count += codes[s][1]
            if s == 1023:
                assert 0 <= c - b1 < (1 << w1)
                parts.append(format(c - b1, escape_format))
                count += w1
            k += 1
    bits.parts.append("".join(parts))
    bits.count += count
    bits.pad()


def field(req, cx, cy):
    """Heights of the whole terrain, row-major, (32 cx) x (32 cy)."""
    w, h = 32 * cx, 32 * cy
    rng = random.Random(req.get("seed", 1))
    kind = req["kind"]
    if kind == "random":
        lo, hi = req.get("lo", -4000), req.get("hi", 4000)
        return [[rng.randint(lo, hi) for x in range(w)] for y in range(h)]
    if kind == "smooth":
        a, b = rng.uniform(20, 60), rng.uniform(20, 60)
        return [[int(1500 * math.sin(x / a) * math.cos(y / b) + 300 * math.sin((x + 2 * y) / 13.0)) for x in range(w)]
                for y in range(h)]
    if kind == "cliff":
        out = []
        for y in range(h):
            row = []
            for x in range(w):
                step = -3000 if (x + 0.4 * y) % 70 < 35 else 2500
                row.append(step + rng.randint(-8, 8))
            out.append(row)
        return out
    raise ValueError(kind)


def main():
    req = REQUEST
    cx, cy = req["cx"], req["cy"]
    bits = Bits()
    heights = []
    if "coefficients" in req:
        chunk_blocks = req["coefficients"]
        assert len(chunk_blocks) == cx * cy
    else:
        grid = field(req, cx, cy)
        chunk_blocks = []
        for c in range(cx * cy):
            ox, oy = 32 * (c % cx), 32 * (c // cx)
            blocks = []
            for br in range(8):
                for bc in range(8):
                    h = [grid[oy + 4 * br + r][ox + 4 * bc: ox + 4 * bc + 4] for r in range(4)]
                    blocks.append(block_coefficients(h))
            chunk_blocks.append(blocks)
    for blocks in chunk_blocks:
        assert len(blocks) == 64 and all(len(b) == 16 for b in blocks)
        encode_chunk(blocks, req, bits)
        chunk = [[0] * 32 for _ in range(32)]
        for i, b in enumerate(blocks):
            hb = block_heights(b)
            for r in range(4):
                chunk[4 * (i // 8) + r][4 * (i % 8): 4 * (i % 8) + 4] = hb[r]
        for row in chunk:
            heights.extend(row)
    data = bits.to_bytes()
    with open(OUT, "wb") as f:
        f.write(struct.pack("<I", len(data)))
        f.write(data)
        f.write(struct.pack("<%di" % len(heights), *heights))


main()
)PY";
    // An empty TMPDIR counts as unset; otherwise the files would land in the root directory.
    const std::string dir    = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    // The process id keeps test programs that run at the same time apart, and the address of out
    // does so for calls within one process that fill different objects.
    const std::string stem   = dir + "/trn_height_" + std::to_string(getpid()) + "_" + std::to_string((uintptr_t)out);
    // The log is separate from the output, so that printed text cannot mix with the binary result.
    const std::string script = stem + ".py", output = stem + ".bin", log = stem + ".log";
    {
        // The inner block closes the stream, which flushes the script to disk before the
        // interpreter reads it.
        std::ofstream file(script);
        // The request lands inside a Python dict literal, so it follows Python's syntax: single
        // quotes work, and a flag is True, not true. The two assignments come first because the
        // program calls main() as it loads.
        file << "REQUEST = {" << request << "}\nOUT = '" << output << "'\n" << s_encoder;
    }
    // With -I Python ignores its environment variables and the user's site packages, and keeps the
    // script's folder off the import path, so a stray random.py in the temporary folder cannot
    // replace the standard module. The log redirection precedes 2>&1 so that tracebacks reach the
    // log too.
    const std::string command = TrnPythonInterpreter() + " -I '" + script + "' >'" + log + "' 2>&1";
    // Blocks until the encoder ends. The status is judged only after the log is read and the files
    // are removed.
    const int         status  = std::system(command.c_str());
    // If the encoder stopped before it wrote the file, the open fails without an exception and
    // data stays empty, which the size check below catches.
    std::ifstream     result(output, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    // Has to run before the log is deleted. The text is replaced on success too, and is then
    // normally empty, as the program prints nothing itself.
    if (error) {
        std::ifstream text(log);
        error->assign((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    }
    // Removal comes before the first return, so a failed run leaves no files behind either.
    // Unlinking an output that was never made merely returns an error, which is ignored.
    unlink(script.c_str());
    unlink(output.c_str());
    unlink(log.c_str());
    uint32_t length = 0;
    // Four bytes are the least that can hold the length read next.
    if (status != 0 || data.size() < 4)
        return false;
    // The encoder packs the length and the heights as little-endian, so these plain copies rely on
    // a little-endian host.
    std::memcpy(&length, data.data(), 4);
    // The first test guards the second, whose unsigned subtraction would wrap if the record were
    // longer than the data. For one chunk with a record of 1000 bytes the file has 5100: 5100 - 4
    // - 1000 leaves 4096 bytes, which is 1024 heights.
    if (data.size() < 4 + (size_t)length || (data.size() - 4 - length) % 4)
        return false;
    // From here on nothing can be rejected, so out is first touched here. Both vectors are
    // replaced, not appended to, and an object may be used again.
    out->bytes.assign(data.begin() + 4, data.begin() + 4 + length);
    out->heights.resize((data.size() - 4 - length) / 4);
    // The record's length need not be a multiple of 4, so the heights may start unaligned; copying
    // bytes avoids reading them through an int32_t pointer.
    std::memcpy(out->heights.data(), data.data() + 4 + length, out->heights.size() * 4);
    return true;
}
