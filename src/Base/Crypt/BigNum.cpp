#include "Base/Crypt/BigNum.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Math.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the byte form is the words' memory image");

namespace {

typedef CBigNum::Val Val;
__extension__ typedef unsigned __int128 u128;

// Any fixed non-zero value: nobody else recomputes a drawn number.
constexpr u32 BIGNUM_RANDOM_MASK = 0x3C6EF372u;

// Word buffer on the stack for the sizes in use (a few hundred bits), on the heap beyond. The
// words are wiped when it goes: they hold the powers, products and remainders of the key
// agreement's secrets (the agreed value, the seed's words that make the private exponent).
template <class T, u32 N>
class TScratch {
public:
    explicit TScratch(u64 count)
        : m_count(count), m_ptr(count <= N ? m_stack : (T*)ALLOC((u32)(count * sizeof(T)))) {}
    ~TScratch() {
        OsSecureZero(m_ptr, (size_t)m_count * sizeof(T));
        if (m_ptr != m_stack)
            FREE(m_ptr);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    T* Get() { return m_ptr; }

private:
    u64 m_count;
    T   m_stack[N];
    T*  m_ptr;
};

typedef TScratch<u32, 512> CWords;
typedef TScratch<u64, 1024> CLimbs;

u32 TrimWords(const u32* w, u32 n) {
    while (n && !w[n - 1])
        --n;
    return n;
}

// r[0 .. na + nb) := a * b; r must not overlap a or b.
void MulWords(u32* r, const u32* a, u32 na, const u32* b, u32 nb) {
    std::memset(r, 0, (size_t)(na + nb) * sizeof(u32));
    for (u32 i = 0; i < na; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
        for (u32 j = 0; j < nb; ++j) {
            u64 t = ai * b[j] + r[i + j] + carry;
            r[i + j] = (u32)t;
            carry = t >> 32;
        }
        r[i + nb] = (u32)carry;
    }
}

// r[0 .. 2n) := a * a; every cross product once, then doubled, then the squares added.
void SqrWords(u32* r, const u32* a, u32 n) {
    std::memset(r, 0, (size_t)2 * n * sizeof(u32));
    for (u32 i = 0; i + 1 < n; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
        for (u32 j = i + 1; j < n; ++j) {
            u64 t = ai * a[j] + r[i + j] + carry;
            r[i + j] = (u32)t;
            carry = t >> 32;
        }
        r[i + n] = (u32)carry;
    }
    u32 top = 0;
    for (u32 i = 0; i < 2 * n; ++i) {
        u32 w = r[i];
        r[i] = (w << 1) | top;
        top = w >> 31;
    }
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 sq = (u64)a[i] * a[i];
        u64 t = (u64)r[2 * i] + (u32)sq + carry;
        r[2 * i] = (u32)t;
        t = (u64)r[2 * i + 1] + (sq >> 32) + (t >> 32);
        r[2 * i + 1] = (u32)t;
        carry = t >> 32;
    }
}

// Knuth's algorithm D. un holds nu + 1 words (the top one may be non-zero), vn nv words with
// the top bit set, nu >= nv. The quotient (nu - nv + 1 words) goes to q when given; the
// remainder is left in un[0 .. nv).
void DivCore(u32* un, u32 nu, const u32* vn, u32 nv, u32* q) {
    ASSERT_MSG(MathHighBitPos(vn[nv - 1]) == 8 * sizeof(Val) - 1,
               "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    const u64 base = 1ull << 32;
    const u64 vtop = vn[nv - 1];
    const u64 vnext = nv > 1 ? vn[nv - 2] : 0;
    for (u32 k = nu - nv + 1; k-- > 0;) {
        const u32 j = k;
        u64 high = un[j + nv];
        ASSERT_MSG(high <= vtop, "high < t");
        u64 num = (high << 32) | un[j + nv - 1];
        u64 qhat = num / vtop;
        u64 rhat = num % vtop;
        while (qhat >= base || (nv > 1 && qhat * vnext > ((rhat << 32) | un[j + nv - 2]))) {
            --qhat;
            rhat += vtop;
            if (rhat >= base)
                break;
        }
        u64 carry = 0, borrow = 0;
        for (u32 i = 0; i < nv; ++i) {
            u64 p = qhat * vn[i] + carry;
            carry = p >> 32;
            u64 t = (u64)un[i + j] - (u32)p - borrow;
            un[i + j] = (u32)t;
            borrow = (t >> 32) ? 1 : 0;
        }
        u64 t = (u64)un[j + nv] - carry - borrow;
        un[j + nv] = (u32)t;
        if (t >> 32) {
            --qhat;
            u64 c = 0;
            for (u32 i = 0; i < nv; ++i) {
                u64 s = (u64)un[i + j] + vn[i] + c;
                un[i + j] = (u32)s;
                c = s >> 32;
            }
            un[j + nv] = (u32)(un[j + nv] + c);
            ASSERT_MSG(un[j + nv] == 0, "!borrow");
        }
        if (q)
            q[j] = (u32)qhat;
    }
}

// a (na words) divided by b (nb words, top word non-zero), na >= nb. q gets na - nb + 1 words
// when given, r gets nb words when given. Neither may overlap a or b.
void DivWords(const u32* a, u32 na, const u32* b, u32 nb, u32* q, u32* r) {
    const u32 s = 31 - MathHighBitPos(b[nb - 1]);
    CWords vnBuf(nb), unBuf((u64)na + 1);
    u32* vn = vnBuf.Get();
    u32* un = unBuf.Get();
    if (s) {
        for (u32 i = nb - 1; i > 0; --i)
            vn[i] = (b[i] << s) | (b[i - 1] >> (32 - s));
        vn[0] = b[0] << s;
        un[na] = a[na - 1] >> (32 - s);
        for (u32 i = na - 1; i > 0; --i)
            un[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
        un[0] = a[0] << s;
    } else {
        std::memcpy(vn, b, (size_t)nb * sizeof(u32));
        std::memcpy(un, a, (size_t)na * sizeof(u32));
        un[na] = 0;
    }
    DivCore(un, na, vn, nb, q);
    if (!r)
        return;
    if (s) {
        for (u32 i = 0; i + 1 < nb; ++i)
            r[i] = (un[i] >> s) | (un[i + 1] << (32 - s));
        r[nb - 1] = un[nb - 1] >> s;
    } else {
        std::memcpy(r, un, (size_t)nb * sizeof(u32));
    }
}

// out (nm words) := x mod m, m with its top word non-zero.
void ModWords(const u32* x, u32 nx, const u32* m, u32 nm, u32* out) {
    nx = TrimWords(x, nx);
    if (nx < nm) {
        if (nx)
            std::memcpy(out, x, (size_t)nx * sizeof(u32));
        std::memset(out + nx, 0, (size_t)(nm - nx) * sizeof(u32));
        return;
    }
    DivWords(x, nx, m, nm, nullptr, out);
}

bool IsOne(const CBigNum& a) {
    return a.Count() == 1 && a[0] == 1;
}

// ---- Montgomery arithmetic with 64-bit limbs ----

struct SMont {
    const u64* n;  // the odd modulus
    u32        count;
    u64        inv;  // -n^-1 mod 2^64
    u64*       t;    // 2 count + 2 limbs of work space for sizes without their own kernel
};

// r := t - n when t (count limbs below the carry top) reaches n, else t.
template <u32 FIXED>
inline void MontFinish(const SMont& m, u64* r, const u64* t, u64 top) {
    const u32 n = FIXED ? FIXED : m.count;
    bool      subtract = top != 0;
    if (!subtract) {
        subtract = true;
        for (u32 j = n; j-- > 0;) {
            if (t[j] != m.n[j]) {
                subtract = t[j] > m.n[j];
                break;
            }
        }
    }
    if (subtract) {
        u64 borrow = 0;
        for (u32 j = 0; j < n; ++j) {
            u128 d = (u128)t[j] - m.n[j] - borrow;
            r[j] = (u64)d;
            borrow = (u64)(d >> 64) & 1;
        }
    } else {
        std::memmove(r, t, (size_t)n * sizeof(u64));
    }
}

// The column sum of product scanning: 192 bits in three registers.
struct SAcc {
    u128 low = 0;
    u64  high = 0;
    inline void Add(u64 x, u64 y) {
        const u128 p = (u128)x * y;
        low += p;
        high += low < p;
    }
    inline void AddTwice(const SAcc& other) {  // adds 2 x other
        const u128 doubled = other.low << 1;
        const u64  top = (other.high << 1) | (u64)(other.low >> 127);
        low += doubled;
        high += top + (low < doubled);
    }
    inline u64 Shift() {  // takes the low word out
        const u64 w = (u64)low;
        low = (low >> 64) | ((u128)high << 64);
        high = 0;
        return w;
    }
};

// r := a * b / 2^(64 count) mod n, all below n; r may be a or b. Product scanning with the
// reduction folded into each column (a column sum never leaves the registers); when a is b
// every cross product is formed once and the column's sum of them doubled. FIXED non-zero
// gives the compiler the limb count, so that it unrolls the loops.
template <u32 FIXED>
void MontMul(const SMont& m, u64* r, const u64* a, const u64* b) {
    const u32 n = FIXED ? FIXED : m.count;
    u64       localQ[FIXED ? FIXED : 1], localR[FIXED ? FIXED : 1];
    u64*      q = FIXED ? localQ : m.t;
    u64*      out = FIXED ? localR : m.t + n;
    const u64* mod = m.n;
    SAcc      acc;
    const bool square = a == b;
    for (u32 i = 0; i < n; ++i) {
        if (square) {
            SAcc cross;
            for (u32 j = 0; j < i - j; ++j)
                cross.Add(a[j], a[i - j]);
            acc.AddTwice(cross);
            if (!(i & 1))
                acc.Add(a[i / 2], a[i / 2]);
        } else {
            for (u32 j = 0; j <= i; ++j)
                acc.Add(a[j], b[i - j]);
        }
        for (u32 j = 0; j < i; ++j)
            acc.Add(q[j], mod[i - j]);
        q[i] = (u64)acc.low * m.inv;
        acc.Add(q[i], mod[0]);
        acc.Shift();
    }
    for (u32 i = n; i < 2 * n - 1; ++i) {
        const u32 first = i - n + 1;
        if (square) {
            SAcc cross;
            for (u32 j = first; j < i - j; ++j)
                cross.Add(a[j], a[i - j]);
            acc.AddTwice(cross);
            if (!(i & 1))
                acc.Add(a[i / 2], a[i / 2]);
        } else {
            for (u32 j = first; j < n; ++j)
                acc.Add(a[j], b[i - j]);
        }
        for (u32 j = first; j < n; ++j)
            acc.Add(q[j], mod[i - j]);
        out[i - n] = acc.Shift();
    }
    out[n - 1] = acc.Shift();
    MontFinish<FIXED>(m, r, out, (u64)acc.low);
}

template <u32 FIXED>
inline void MontSqr(const SMont& m, u64* r, const u64* a) {
    MontMul<FIXED>(m, r, a, a);
}

// From the base in Montgomery form in table[0]: fills the table of odd powers, runs the
// sliding window over the exponent and leaves base^exponent mod n (plain form) in acc.
template <u32 FIXED>
void MontPow(const SMont& m, u64* acc, u64* sq, u64* table, u32 window, const CBigNum& exponent, u32 eBits) {
    const u32 n = m.count;
    const u32 tableCount = 1u << (window - 1);
    MontSqr<FIXED>(m, sq, table);
    for (u32 i = 1; i < tableCount; ++i)
        MontMul<FIXED>(m, table + (size_t)i * n, table + (size_t)(i - 1) * n, sq);

    auto bit = [&](u32 i) { return (exponent[i / 32] >> (i % 32)) & 1; };
    bool started = false;
    for (i64 i = (i64)eBits - 1; i >= 0;) {
        if (!bit((u32)i)) {
            MontSqr<FIXED>(m, acc, acc);
            --i;
            continue;
        }
        i64 low = i - (i64)window + 1;
        if (low < 0)
            low = 0;
        while (!bit((u32)low))
            ++low;
        u32 value = 0;
        for (i64 k = i; k >= low; --k)
            value = (value << 1) | bit((u32)k);
        if (started) {
            for (i64 k = low; k <= i; ++k)
                MontSqr<FIXED>(m, acc, acc);
            MontMul<FIXED>(m, acc, acc, table + (size_t)(value >> 1) * n);
        } else {
            std::memcpy(acc, table + (size_t)(value >> 1) * n, (size_t)n * sizeof(u64));
            started = true;
        }
        i = low - 1;
    }
    std::memset(sq, 0, (size_t)n * sizeof(u64));
    sq[0] = 1;
    MontMul<FIXED>(m, acc, acc, sq);  // out of Montgomery form
}

// The unrolled kernels keep their column words in arrays of their own frames, which are gone
// once the power returns but not overwritten: zeroing an area from the power's own frame, at the
// depth the kernels ran, clears them.
[[gnu::noinline]] void WipeKernelFrames() {
    u8 area[16384];
    OsSecureZero(area, sizeof(area));
}

void WordsToLimbs(const u32* w, u32 nw, u64* limbs, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u64 lo = 2 * i < nw ? w[2 * i] : 0;
        u64 hi = 2 * i + 1 < nw ? w[2 * i + 1] : 0;
        limbs[i] = lo | (hi << 32);
    }
}

u32 WindowBits(u32 exponentBits) {
    return exponentBits > 671 ? 6 : exponentBits > 239 ? 5 : exponentBits > 79 ? 4 : exponentBits > 23 ? 3 : 1;
}

}  // namespace

void CBigNum::Normalise() {
    m_words.Trim(TrimWords(m_words.Ptr(), m_words.Count()));
}

void CBigNum::SetWords(const Val* words, u32 count) {
    count = TrimWords(words, count);
    m_words.SetCount(count, __FILE__, __LINE__);
    if (count)
        std::memmove(m_words.Ptr(), words, (size_t)count * sizeof(Val));
}

void CBigNum::FromBytes(u32 bytes, const void* data) {
    ASSERT(data || !bytes);
    const u32 count = bytes / 4 + (bytes % 4 ? 1 : 0);
    m_words.SetCount(count, __FILE__, __LINE__);
    if (count) {
        m_words.Ptr()[count - 1] = 0;
        std::memcpy(m_words.Ptr(), data, bytes);
    }
    Normalise();
}

const void* CBigNum::AsBytes(u32* bytes) const {
    *bytes = m_words.Count() * (u32)sizeof(Val);
    return m_words.Ptr();
}

void CBigNum::SetValue(u32 value) {
    SetWords(&value, 1);
}

void CBigNum::Copy(const CBigNum& src) {
    if (&src != this)
        SetWords(src.m_words.Ptr(), src.Count());
}

int CBigNum::Compare(const CBigNum& a) const {
    const u32 thisCount = Count();
    const u32 compCount = a.Count();
    ASSERT(!thisCount || (*this)[thisCount - 1]);
    ASSERT(!compCount || a[compCount - 1]);
    if (thisCount != compCount)
        return thisCount < compCount ? -1 : 1;
    for (u32 i = thisCount; i-- > 0;) {
        if (m_words.Ptr()[i] != a.m_words.Ptr()[i])
            return m_words.Ptr()[i] < a.m_words.Ptr()[i] ? -1 : 1;
    }
    return 0;
}

void CBigNum::Multiply(const CBigNum& a, const CBigNum& b) {
    if (!a.Count() || !b.Count()) {
        m_words.Clear();
        return;
    }
    const u32 n = a.Count() + b.Count();
    CWords    r(n);
    MulWords(r.Get(), a.Words(), a.Count(), b.Words(), b.Count());
    SetWords(r.Get(), n);
}

void CBigNum::Square(const CBigNum& a) {
    if (!a.Count()) {
        m_words.Clear();
        return;
    }
    const u32 n = 2 * a.Count();
    CWords    r(n);
    SqrWords(r.Get(), a.Words(), a.Count());
    SetWords(r.Get(), n);
}

void CBigNum::ShiftLeft(const CBigNum& a, u32 b) {
    ASSERT(b < 8 * sizeof(Val));
    const u32 na = a.Count();
    if (!na) {
        m_words.Clear();
        return;
    }
    Copy(a);
    m_words.SetCount(na + 1, __FILE__, __LINE__);
    Val* w = m_words.Ptr();
    w[na] = b ? w[na - 1] >> (32 - b) : 0;
    for (u32 i = na - 1; i > 0; --i)
        w[i] = b ? (w[i] << b) | (w[i - 1] >> (32 - b)) : w[i];
    w[0] = w[0] << b;
    Normalise();
}

void CBigNum::ShiftRight(const CBigNum& a, u32 b) {
    ASSERT(b < 8 * sizeof(Val));
    Copy(a);
    const u32 n = Count();
    Val*      w = m_words.Ptr();
    if (b) {
        for (u32 i = 0; i + 1 < n; ++i)
            w[i] = (w[i] >> b) | (w[i + 1] << (32 - b));
        if (n)
            w[n - 1] >>= b;
    }
    Normalise();
}

void CBigNum::SetBitRange(u32 first, u32 count) {
    if (!count) {
        m_words.Clear();
        return;
    }
    const u32 last = first + count - 1;
    const u32 n = last / 32 + 1;
    m_words.SetCount(n, __FILE__, __LINE__);
    Val* w = m_words.Ptr();
    for (u32 i = 0; i < n; ++i) {
        u32 lo = i * 32, hi = lo + 31;
        if (hi < first) {
            w[i] = 0;
            continue;
        }
        u32 from = first > lo ? first - lo : 0;
        u32 to = last < hi ? last - lo : 31;
        w[i] = (u32)((((u64)1 << (to - from + 1)) - 1) << from);
    }
}

void CBigNum::Divide(const CBigNum& dividend, const CBigNum& divisor, CBigNum* quotient, CBigNum* remainder) {
    const CBigNum* instance = quotient;
    ASSERT_MSG(!instance || instance != remainder, "instance != remainder");
    const CBigNum& b = divisor;
    ASSERT(b.Count() && b[b.Count() - 1]);
    const u32 na = dividend.Count(), nb = b.Count();
    if (na < nb) {
        if (remainder)
            remainder->Copy(dividend);
        if (quotient)
            quotient->m_words.Clear();
        return;
    }
    CWords q(na - nb + 1), r(nb);
    DivWords(dividend.Words(), na, b.Words(), nb, quotient ? q.Get() : nullptr, remainder ? r.Get() : nullptr);
    if (quotient)
        quotient->SetWords(q.Get(), na - nb + 1);
    if (remainder)
        remainder->SetWords(r.Get(), nb);
}

void CBigNum::PowModPlain(CBigNum* result, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
    const CBigNum& b = modulus;
    ASSERT(b.Count() && b[b.Count() - 1]);
    if (IsOne(modulus)) {  // everything is 0 modulo 1, the empty power too
        result->m_words.Clear();
        return;
    }
    // Reducing modulo m' = m << s keeps the divisor's top bit set; numbers are held as x << s.
    const u32 nm = modulus.Count();
    const u32 s = 31 - MathHighBitPos(modulus[nm - 1]);
    CWords    work((u64)nm * 9 + base.Count() + 2);
    u32*      mp = work.Get();
    u32*      pow[4] = {nullptr, mp + nm, mp + 2 * nm, mp + 3 * nm};
    u32*      acc = mp + 4 * nm;
    u32*      prod = mp + 5 * nm;  // 2 nm words, or base.Count() + 1 for the first reduction
    for (u32 i = 0; i < nm; ++i)
        mp[i] = s ? (modulus[i] << s) | (i ? modulus[i - 1] >> (32 - s) : 0) : modulus[i];

    auto mulShiftReduce = [&](u32* out, const u32* x, const u32* y) {
        if (x == y)
            SqrWords(prod, x, nm);
        else
            MulWords(prod, x, nm, y, nm);
        if (s) {  // exact: both factors are multiples of 2^s
            for (u32 i = 0; i + 1 < 2 * nm; ++i)
                prod[i] = (prod[i] >> s) | (prod[i + 1] << (32 - s));
            prod[2 * nm - 1] >>= s;
        }
        ModWords(prod, 2 * nm, mp, nm, out);
    };

    const u32 nb = base.Count();
    for (u32 i = 0; i <= nb; ++i)
        prod[i] = s ? (i < nb ? base[i] << s : 0) | (i ? base[i - 1] >> (32 - s) : 0) : (i < nb ? base[i] : 0);
    ModWords(prod, nb + 1, mp, nm, pow[1]);
    mulShiftReduce(pow[2], pow[1], pow[1]);
    mulShiftReduce(pow[3], pow[2], pow[1]);

    std::memset(acc, 0, (size_t)nm * sizeof(u32));
    acc[0] = 1u << s;
    bool seen = false;
    for (u32 wi = exponent.Count(); wi-- > 0;) {
        const u32 word = exponent[wi];
        for (int shift = 30; shift >= 0; shift -= 2) {
            const u32 digit = (word >> shift) & 3;
            if (seen) {
                mulShiftReduce(acc, acc, acc);
                mulShiftReduce(acc, acc, acc);
            }
            if (digit) {
                seen = true;
                mulShiftReduce(acc, acc, pow[digit]);
            }
        }
    }
    if (s) {
        for (u32 i = 0; i + 1 < nm; ++i)
            acc[i] = (acc[i] >> s) | (acc[i + 1] << (32 - s));
        acc[nm - 1] >>= s;
    }
    result->SetWords(acc, nm);
}

void CBigNum::PowMod(CBigNum* result, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
    const CBigNum& b = modulus;
    ASSERT(b.Count() && b[b.Count() - 1]);
    if (!(modulus[0] & 1)) {
        PowModPlain(result, base, exponent, modulus);
        return;
    }
    if (IsOne(modulus)) {
        result->m_words.Clear();
        return;
    }
    const u32 ne = exponent.Count();
    if (!ne) {
        result->SetValue(1);
        return;
    }
    const u32 nm = modulus.Count();
    const u32 n = (nm + 1) / 2;
    const u32 eBits = 32 * (ne - 1) + MathHighBitPos(exponent[ne - 1]) + 1;
    const u32 window = WindowBits(eBits);
    const u32 tableCount = 1u << (window - 1);

    // limbs: modulus, work space, acc, square of the base, table; words: 2^(128 n) and base.
    CLimbs limbs((u64)n * (6 + tableCount) + 2);
    u64*   mod = limbs.Get();
    u64*   acc = mod + n;
    u64*   sq = acc + n;
    u64*   tmp = sq + n;
    u64*   table = tmp + n;
    SMont  m{mod, n, 0, table + (size_t)n * tableCount};
    WordsToLimbs(modulus.Words(), nm, mod, n);

    u64 inv = mod[0];  // Newton: each step doubles the correct low bits, from 3
    for (int i = 0; i < 5; ++i)
        inv *= 2 - mod[0] * inv;
    m.inv = (u64)0 - inv;

    const u32 nx = 4 * n + 1 > base.Count() ? 4 * n + 1 : base.Count();
    CWords    words((u64)nx + nm);
    u32*      x = words.Get();
    u32*      r = x + nx;
    std::memset(x, 0, (size_t)(4 * n) * sizeof(u32));
    x[4 * n] = 1;
    ModWords(x, 4 * n + 1, modulus.Words(), nm, r);  // R^2 mod m, R = 2^(64 n)
    WordsToLimbs(r, nm, tmp, n);
    ModWords(base.Words(), base.Count(), modulus.Words(), nm, r);
    WordsToLimbs(r, nm, acc, n);
    MontMul<0>(m, table, acc, tmp);  // base in Montgomery form

    switch (n) {  // the key agreement's sizes get unrolled kernels
    case 4: MontPow<4>(m, acc, sq, table, window, exponent, eBits); break;
    case 8: MontPow<8>(m, acc, sq, table, window, exponent, eBits); break;
    case 16: MontPow<16>(m, acc, sq, table, window, exponent, eBits); break;
    case 32: MontPow<32>(m, acc, sq, table, window, exponent, eBits); break;
    default: MontPow<0>(m, acc, sq, table, window, exponent, eBits); break;
    }
    WipeKernelFrames();
    for (u32 i = 0; i < nm; ++i)
        r[i] = (u32)(acc[i / 2] >> (32 * (i % 2)));
    result->SetWords(r, nm);
}

void CBigNum::Random(u32 bits, CBigNum* seed) {
    ASSERT(seed != this);
    const u32 n = bits / 32 + (bits % 32 ? 1 : 0);
    if (!n) {
        m_words.Clear();
        return;
    }
    if (!seed->Count())
        seed->m_words.Add(0, __FILE__, __LINE__);
    const u32 seedCount = seed->Count();
    Val*      seedWords = seed->m_words.Ptr();
    m_words.SetCount(n, __FILE__, __LINE__);
    Val* w = m_words.Ptr();
    for (u32 j = 0; j < n; ++j) {
        const u32 i = j % seedCount;
        u32       s = seedWords[i];
        if (j == i)
            s ^= BIGNUM_RANDOM_MASK;
        s = (s * 48271u + s / 44488u) & 0x7FFFFFFFu;
        u32 word = s & 0xFFFF;
        s = (s * 48271u + s / 44488u) & 0x7FFFFFFFu;
        w[j] = word | (s << 16);
        seedWords[i] = s;
    }
    if (bits % 32)
        w[n - 1] &= (1u << (bits % 32)) - 1;
    Normalise();
    const u32 next = n % seedCount;
    if (next) {
        CWords rotated(seedCount);
        for (u32 k = 0; k < seedCount; ++k)
            rotated.Get()[k] = seedWords[(next + k) % seedCount];
        std::memcpy(seedWords, rotated.Get(), (size_t)seedCount * sizeof(Val));
    }
}
