// Big numbers: unsigned multi-precision integers for the key agreement.
//
//   CBigNum            little-endian 32-bit words, always normalised (no zero top word)
//     FromBytes/AsBytes  byte form: the words in order, each little-endian
//     SetValue, Copy, Compare
//     Multiply, Square, ShiftLeft, ShiftRight, SetBitRange, Divide
//     PowMod           modular power; Montgomery with 64-bit limbs for odd moduli
//     PowModPlain      the plain twin: shifted 2-bit window over long division
//     Random           deterministic draw of a number of given bits from a seed number
//
// Only unsigned arithmetic exists. A result may be the same number as an input, except that
// Random never draws into its own seed and Divide needs a quotient apart from the remainder.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

class CBigNum {
public:
    typedef u32 Val;

    CBigNum() = default;                                  // zero
    explicit CBigNum(u32 value) { SetValue(value); }
    CBigNum(u32 bytes, const void* data) { FromBytes(bytes, data); }
    CBigNum(const CBigNum& other) { Copy(other); }
    CBigNum& operator=(const CBigNum& other) {
        Copy(other);
        return *this;
    }

    u32 Count() const { return m_words.Count(); }        // words in use; 0 for zero
    Val operator[](u32 index) const { return m_words[index]; }
    const Val* Words() const { return m_words.Ptr(); }

    void        FromBytes(u32 bytes, const void* data);  // little-endian bytes; asserts data || !bytes
    const void* AsBytes(u32* bytes) const;                // *bytes := 4 x words; not trimmed to the last non-zero byte
    void        SetValue(u32 value);
    void        Copy(const CBigNum& src);
    int         Compare(const CBigNum& a) const;          // -1, 0, 1

    void Multiply(const CBigNum& a, const CBigNum& b);    // this := a * b (schoolbook)
    void Square(const CBigNum& a);                        // this := a * a (cross products once, doubled)
    void ShiftLeft(const CBigNum& a, u32 b);              // this := a << b; b < 32
    void ShiftRight(const CBigNum& a, u32 b);             // this := a >> b; b < 32
    void SetBitRange(u32 first, u32 count);               // this := (2^count - 1) << first

    // Long division (Knuth D); quotient and remainder may be null, never the same number.
    static void Divide(const CBigNum& dividend, const CBigNum& divisor, CBigNum* quotient, CBigNum* remainder);

    // result := base^exponent mod modulus; modulus non-zero. Montgomery for odd moduli.
    static void PowMod(CBigNum* result, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus);
    // The plain twin of PowMod, for every non-zero modulus.
    static void PowModPlain(CBigNum* result, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus);

    // this := bits drawn from seed, which advances; the same seed gives the same draw. Asserts seed != this.
    void Random(u32 bits, CBigNum* seed);

private:
    void SetWords(const Val* words, u32 count);            // copies and normalises
    void Normalise();

    TArray<Val> m_words{64};
};
