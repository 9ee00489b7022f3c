// Test-only writer of compressed streams: explicit tokens (literals, new-data matches, old-data
// matches with raw offsets) or a greedy matcher over data, coded into blocks with plain Huffman
// codes. It writes the format independently of the decoder so that round trips and hand-made
// corrupt streams can be produced; it makes no attempt at good compression.
#pragma once

#include "Base/Os/Types.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

namespace cmptest {

enum class Kind : u8 { Literal, Match, Old };

struct Token {
    Kind kind;
    u32  value;   // literal byte, or match length
    i64  where;   // Match: v (copy from v + 1 back); Old: raw signed offset from the prediction
};

inline Token Lit(u32 byteValue) { return {Kind::Literal, byteValue, 0}; }
inline Token Match(u32 length, i64 v) { return {Kind::Match, length, v}; }
inline Token Old(u32 length, i64 offset) { return {Kind::Old, length, offset}; }

class BitWriter {
public:
    void Put(u64 value, u32 n) {  // MSB first; n <= 32
        for (u32 i = n; i-- > 0;) {
            m_acc = (m_acc << 1) | ((value >> i) & 1);
            if (++m_bits == 32) {
                Flush();
            }
        }
    }
    std::vector<u8> Finish() {
        if (m_bits) {
            m_acc <<= 32 - m_bits;
            Flush();
        }
        return m_out;
    }

private:
    void Flush() {
        for (int i = 0; i < 4; ++i)
            m_out.push_back((u8)(m_acc >> (8 * i)));
        m_acc  = 0;
        m_bits = 0;
    }
    std::vector<u8> m_out;
    u32             m_acc  = 0;
    u32             m_bits = 0;
};

// Codes handed out per length from the all-ones end: next[1] = 1, next[L+1] = 2 (next[L] - count[L]) + 1.
inline std::vector<u32> AssignCodes(const std::vector<u8>& lengths) {
    u32 count[33] = {};
    for (u8 len : lengths)
        ++count[len];
    i64 next[34];
    next[1] = 1;
    for (u32 len = 1; len <= 32; ++len)
        next[len + 1] = 2 * (next[len] - count[len]) + 1;
    std::vector<u32> codes(lengths.size());
    for (size_t sym = 0; sym < lengths.size(); ++sym)
        if (lengths[sym])
            codes[sym] = (u32)next[lengths[sym]]--;
    return codes;
}

// The fixed code of the code-length entries, written per entry value (one digit of base 17 per
// value, 'g' = 16) rather than in the decoder's rows per length, so that a slip in either form
// shows as a disagreement. The code is complete: its Kraft sum is exactly 1.
inline const std::vector<u8>& EntryLengths() {
    static const std::vector<u8> s_lengths = [] {
        static const char s_digits[] =
            "4aa76654333447bfffgggggggggggggg6gd9877765566adggggggggggggggggg"   //   0..63
            "6ggaaa9877688beggggggggggggggggg9gg9baa9988bbegggggggggggggggggg"   //  64..127
            "aggcbbca99abdfgggggggggggggggggg9gggbbccaabffggggggggggggggggggg"   // 128..191
            "agggdgecbacgfggggggggggggggggggg5gggdbdc9afgeggggggggggggggggggg";  // 192..255
        static_assert(sizeof(s_digits) == 257);
        std::vector<u8> lengths(256);
        for (size_t value = 0; value < 256; ++value) {
            const char d = s_digits[value];
            lengths[value] = (u8)(d <= '9' ? d - '0' : d - 'a' + 10);
        }
        return lengths;
    }();
    return s_lengths;
}

inline void PutEntry(BitWriter& w, u32 entry) {
    static const std::vector<u32> s_codes = AssignCodes(EntryLengths());
    w.Put(s_codes[entry], EntryLengths()[entry]);
}

// Sends n = highest used symbol + 1 and runs of up to 8 equal lengths from n - 1 downwards.
// A single used symbol is sent as all-zero lengths (its zero-bit form).
inline void PutTable(BitWriter& w, const std::vector<u8>& lengths) {
    u32 n = 0;
    for (u32 sym = 0; sym < lengths.size(); ++sym)
        if (lengths[sym])
            n = sym + 1;
    u32 used = (u32)std::count_if(lengths.begin(), lengths.end(), [](u8 len) { return len != 0; });
    w.Put(n, 16);
    for (i64 c = (i64)n - 1; c >= 0;) {
        u32 len    = used == 1 ? 0 : lengths[c];
        u32 repeat = 1;
        while (repeat < 8 && c - (i64)repeat >= 0 && (used == 1 ? 0 : lengths[c - repeat]) == len)
            ++repeat;
        PutEntry(w, len | ((repeat - 1) << 5));
        c -= repeat;
    }
}

// Plain Huffman code lengths (the test inputs never need more than 31 bits).
inline std::vector<u8> HuffmanLengths(const std::vector<u64>& freq) {
    std::vector<u8> lengths(freq.size());
    struct Node { u64 weight; int left, right; };
    std::vector<Node> nodes;
    using Item = std::pair<u64, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (size_t sym = 0; sym < freq.size(); ++sym)
        if (freq[sym]) {
            nodes.push_back({freq[sym], -1 - (int)sym, 0});
            heap.push({freq[sym], (int)nodes.size() - 1});
        }
    if (nodes.size() == 1) {
        lengths[-1 - nodes[0].left] = 1;  // any nonzero length: sent in its zero-bit form
        return lengths;
    }
    while (heap.size() > 1) {
        Item a = heap.top(); heap.pop();
        Item b = heap.top(); heap.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        heap.push({a.first + b.first, (int)nodes.size() - 1});
    }
    std::vector<std::pair<int, u32>> stack;
    if (!heap.empty())
        stack.push_back({heap.top().second, 0});
    while (!stack.empty()) {
        auto [index, depth] = stack.back();
        stack.pop_back();
        const Node& node = nodes[index];
        if (node.left < 0)
            lengths[-1 - node.left] = (u8)depth;
        else {
            stack.push_back({node.left, depth + 1});
            stack.push_back({node.right, depth + 1});
        }
    }
    return lengths;
}

struct Coded { u32 symbol, extra, extraBits; };

// Length code c: codes 0 to 7 are the values themselves; from code 8 on, groups of four codes
// share x = c / 4 - 1 extra bits with bases (4 + c % 4) << x; code 28 is the single value 255.
inline Coded LengthCode(u32 c) {  // symbol c, base in extra, extra bits
    if (c < 8)
        return {c, c, 0};
    if (c == 28)
        return {c, 255, 0};
    const u32 x = c / 4 - 1;
    return {c, (4 + c % 4) << x, x};
}

inline Coded LengthSymbol(u32 value, u32 first) {  // value = length - bias, 0 to 255
    u32 c = 28;
    while (LengthCode(c).extra > value)
        --c;
    const Coded code = LengthCode(c);
    return {first + c, value - code.extra, code.extraBits};
}

inline Coded MagnitudeSymbol(u64 v) {  // code d with x = d / 2 - 1 extra bits
    if (v < 4)
        return {(u32)v, 0, 0};
    u32 high = 63 - (u32)__builtin_clzll(v);
    u32 x    = high - 1;
    return {2 * high + (u32)((v >> x) & 1), (u32)(v & ((1ull << x) - 1)), x};
}

struct Options {
    u32 method       = 0;
    u32 biasNewCode  = 2;  // bias - 1
    u32 biasOldCode  = 5;
    u32 blockCode    = 15; // s: (s + 1) * 4096 symbols per block
};

inline std::vector<u8> EncodeTokens(const std::vector<Token>& tokens, const Options& opt = {}) {
    BitWriter w;
    w.Put(opt.method, 4);
    w.Put(opt.biasNewCode, 4);
    if (opt.method == 1)
        w.Put(opt.biasOldCode, 4);
    const size_t perBlock = (size_t)(opt.blockCode + 1) * 4096;
    const u32    numA     = opt.method == 1 ? 314 : 285;
    for (size_t start = 0; start < tokens.size(); start += perBlock) {
        size_t end = std::min(tokens.size(), start + perBlock);
        struct Sym { Coded a; Coded b; };
        std::vector<Sym> syms;
        std::vector<u64> fa(numA), fb(32), fc(124);
        for (size_t i = start; i < end; ++i) {
            const Token& t = tokens[i];
            Sym s{};
            if (t.kind == Kind::Literal) {
                s.a = {t.value, 0, 0};
            } else if (t.kind == Kind::Match) {
                s.a = LengthSymbol(t.value - (opt.biasNewCode + 1), 256);
                s.b = MagnitudeSymbol((u64)t.where);
                ++fb[s.b.symbol];
            } else {
                s.a       = LengthSymbol(t.value - (opt.biasOldCode + 1), 285);
                u64 mag   = (u64)(t.where < 0 ? -t.where : t.where);
                s.b       = MagnitudeSymbol(mag);
                s.b.symbol = 2 * s.b.symbol + (t.where <= 0 ? 1 : 0);
                ++fc[s.b.symbol];
            }
            ++fa[s.a.symbol];
            syms.push_back(s);
        }
        std::vector<u8> la = HuffmanLengths(fa), lb = HuffmanLengths(fb), lc = HuffmanLengths(fc);
        auto zeroBit = [](const std::vector<u8>& l) {
            return std::count_if(l.begin(), l.end(), [](u8 x) { return x != 0; }) == 1;
        };
        std::vector<u32> ca = AssignCodes(la), cb = AssignCodes(lb), cc = AssignCodes(lc);
        bool             za = zeroBit(la), zb = zeroBit(lb), zc = zeroBit(lc);
        PutTable(w, la);
        PutTable(w, lb);
        if (opt.method == 1)
            PutTable(w, lc);
        w.Put(opt.blockCode, 4);
        for (size_t i = 0; i < syms.size(); ++i) {
            const Sym& s = syms[i];
            if (!za)
                w.Put(ca[s.a.symbol], la[s.a.symbol]);
            if (s.a.symbol < 256)
                continue;
            w.Put(s.a.extra, s.a.extraBits);
            bool old = s.a.symbol >= 285;
            if (!(old ? zc : zb))
                w.Put(old ? cc[s.b.symbol] : cb[s.b.symbol], old ? lc[s.b.symbol] : lb[s.b.symbol]);
            w.Put(s.b.extra, s.b.extraBits);
        }
    }
    return w.Finish();
}

// Greedy tokens: the longest match among a few hash-chain candidates in the output (method 0),
// plus, for method 1, old-data candidates at the predicted position and a 4-byte hash of the old data.
inline std::vector<Token> Tokenize(const u8* data, size_t size, const u8* old = nullptr, size_t oldSize = 0) {
    std::vector<Token> tokens;
    const size_t       HASH = 1 << 15;
    std::vector<i64>   head(HASH, -1), prev(size, -1), oldHead(HASH, -1);
    auto hash3 = [&](const u8* p) { return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & (HASH - 1); };
    auto hash4 = [&](const u8* p) { return (((u32)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]) * 2654435761u) >> 17; };
    for (size_t i = 0; old && i + 4 <= oldSize; ++i)
        oldHead[hash4(old + i)] = (i64)i;
    auto common = [](const u8* a, const u8* b, size_t limit) {
        size_t n = 0;
        while (n < limit && a[n] == b[n])
            ++n;
        return n;
    };
    i64 predicted = 0, lastOld = 0;
    size_t pos = 0;
    while (pos < size) {
        size_t bestLen = 0, bestV = 0, oldLen = 0;
        i64    oldStart = 0;
        if (pos + 3 <= size) {
            u32 h = hash3(data + pos);
            i64 cand = head[h];
            for (int depth = 0; cand >= 0 && depth < 16; ++depth, cand = prev[cand]) {
                if (pos - cand > 32768)
                    break;
                size_t len = common(data + cand, data + pos, std::min<size_t>(258, size - pos));
                if (len > bestLen) { bestLen = len; bestV = pos - cand - 1; }
            }
        }
        if (old) {
            i64 cands[2] = {predicted, pos + 4 <= size ? oldHead[hash4(data + pos)] : -1};
            for (i64 c : cands)
                if (c >= 0 && (size_t)c < oldSize) {
                    size_t len = common(old + c, data + pos, std::min<size_t>({261, size - pos, oldSize - (size_t)c}));
                    if (len > oldLen) { oldLen = len; oldStart = c; }
                }
        }
        size_t advance = 1;
        if (oldLen >= 6 && oldLen >= bestLen) {
            tokens.push_back(Old((u32)oldLen, oldStart - predicted));
            i64 jump  = oldStart - lastOld;
            predicted = (jump <= 261 && -jump <= 261) ? oldStart + (i64)oldLen : predicted + (i64)oldLen;
            lastOld   = oldStart;
            advance   = oldLen;
        } else if (bestLen >= 3) {
            tokens.push_back(Match((u32)bestLen, (i64)bestV));
            predicted += (i64)bestLen;
            advance = bestLen;
        } else {
            tokens.push_back(Lit(data[pos]));
            ++predicted;
        }
        for (size_t k = 0; k < advance; ++k, ++pos)
            if (pos + 3 <= size) {
                u32 h     = hash3(data + pos);
                prev[pos] = head[h];
                head[h]   = (i64)pos;
            }
    }
    return tokens;
}

inline std::vector<u8> Encode(const u8* data, size_t size, const u8* old = nullptr, size_t oldSize = 0,
                              u32 blockCode = 15) {
    Options opt;
    opt.method    = old || oldSize ? 1 : 0;
    opt.blockCode = blockCode;
    return EncodeTokens(Tokenize(data, size, old, oldSize), opt);
}

}  // namespace cmptest
