// Converters of older blobs, one version a step. Older blobs have no section lengths, so each
// converter walks the items by their bodies' own counts; any item it cannot walk fails the step,
// and a failed step leaves the store as it was.
#include "Pref/Pref.h"
#include "Pref/PrefPrivate.h"

namespace {

using Cursor = PrefCursor;

// Starts the output with the next version; the input's version is known to the caller's chain.
bool Begin(u32 bytes, const u8* data, TArray<u8>* out, Cursor* in) {
    if (bytes < 2)
        return false;
    *in = Cursor{data, bytes, 2};
    const u32 version = (u32)data[0] | ((u32)data[1] << 8);
    PrefPutU16(out, version + 1);
    return true;
}

// Body walker of the key, flag-mask and string items, which have no lengths: byte count, then count
// pairs of bytes (key pairs, mask and value bytes, UTF-16 units). False when the body does not fit.
bool SkipCountedPairs(Cursor& in) {
    u32 count;
    return in.U8(&count) && in.Skip(2 * count);
}

// byte n, n mask bytes, one compact record per present key. keys (optional) gets each record's key
// and offset of its flag byte.
bool WalkWindowBody(Cursor& in, u8* data, void (*onRecord)(u32 key, u8* flags)) {
    u32 n;
    if (!in.U8(&n) || in.Remaining() < n)
        return false;
    const u8* mask = in.data + in.pos;
    in.pos += n;
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!(mask[key >> 3] & (1u << (key & 7))))
            continue;
        const u32 flagsAt = in.pos;
        u32 flags;
        if (!in.U8(&flags) || !in.Skip((flags & 0x20) ? 2 : 4) || !in.Skip((flags & 0x40) ? 2 : 4))
            return false;
        if (onRecord && data)
            onRecord(key, data + flagsAt);
    }
    return true;
}

void CopyRange(TArray<u8>* out, const Cursor& in, u32 from) {
    out->Append(in.data + from, in.pos - from);
}

// The item walk of the steps before lengths were stored: each 'f' body goes to flags, which writes
// its item in the new form; 'k' items are copied whole or dropped (keepKeys); 'w' items are walked
// and dropped where the old form may hold them (windows). Any other tag fails the step.
using FlagsStep = bool (*)(Cursor& in, u32 body, TArray<u8>* out);

bool ConvertItems(u32 bytes, const u8* data, TArray<u8>* out, FlagsStep flags, bool keepKeys, bool windows) {
    Cursor in;
    if (!Begin(bytes, data, out, &in))
        return false;
    while (in.Remaining()) {
        u32 tag;
        in.U8(&tag);
        const u32 body = in.pos;
        if (tag == 'f') {
            if (!flags(in, body, out))
                return false;
        } else if (tag == 'k') {
            if (!SkipCountedPairs(in))
                return false;
            if (keepKeys) {
                PrefPutU8(out, 'k');
                CopyRange(out, in, body);
            }
        } else if (tag == 'w' && windows) {
            if (!WalkWindowBody(in, nullptr, nullptr))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// ---- Account ---------------------------------------------------------------------------------------
bool Acct1To2(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    return ConvertItems(bytes, data, out, [](Cursor& in, u32, TArray<u8>* dst) {
        u32 bits;
        if (!in.U16(&bits))
            return false;
        PrefPutU8(dst, 'f');
        PrefPutU16(dst, 0x78);
        PrefPutU16(dst, (bits & 0x38) | (~bits & 0x40));
        return true;
    }, true, false);
}

bool Acct2To3(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    return ConvertItems(bytes, data, out, [](Cursor& in, u32 body, TArray<u8>* dst) {
        if (!in.Skip(4))
            return false;
        PrefPutU8(dst, 'f');
        PrefPutU8(dst, 2);
        CopyRange(dst, in, body);
        return true;
    }, true, false);
}

void HideLowWindows(u32 key, u8* flags) {
    for (u32 pref = 44; pref <= 72; ++pref) {
        const PrefWindowInfo& info = *PrefGetWindowInfo(pref);
        if (info.key == key && info.location == PREF_LOCATION_ACCT)
            *flags &= (u8)~1u;
    }
}

bool Acct3To4(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    Cursor in;
    if (!Begin(bytes, data, out, &in))
        return false;
    while (in.Remaining()) {
        u32 tag;
        in.U8(&tag);
        const u32 body = in.pos;
        bool ok;
        switch (tag) {
        case 'f': ok = SkipCountedPairs(in); break;
        case 'k': ok = SkipCountedPairs(in); break;
        case 's': ok = SkipCountedPairs(in); break;
        case 'w': ok = WalkWindowBody(in, nullptr, nullptr); break;
        default: ok = false; break;
        }
        if (!ok || in.pos - body > 0xFFFF)
            return false;
        PrefPutU8(out, tag);
        PrefPutU16(out, in.pos - body);
        const u32 at = out->Count();
        CopyRange(out, in, body);
        if (tag == 'w') {
            Cursor copy{out->Ptr() + at, in.pos - body, 0};
            WalkWindowBody(copy, out->Ptr() + at, HideLowWindows);
        }
    }
    return true;
}

bool VersionOnly(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    Cursor in;
    if (!Begin(bytes, data, out, &in))
        return false;
    out->Append(data + 2, bytes - 2);
    return true;
}

const UpgradeStepProc s_acctSteps[PREF_BLOB_VERSION_ACCT] = {
    nullptr, Acct1To2, Acct2To3, Acct3To4, VersionOnly, VersionOnly, VersionOnly, VersionOnly,
};

// ---- Character -------------------------------------------------------------------------------------
bool Char2To3(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    Cursor in;
    if (!Begin(bytes, data, out, &in))
        return false;
    u32 bits;
    if (!in.U8(&bits) || (in.Remaining() & 1) || in.Remaining() / 2 > 0xFF)
        return false;
    PrefPutU8(out, 'f');
    PrefPutU16(out, (bits & 7) << 3);
    if (in.Remaining()) {
        PrefPutU8(out, 'k');
        PrefPutU8(out, in.Remaining() / 2);
        out->Append(in.data + in.pos, in.Remaining());
    }
    return true;
}

bool Char3To4(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    return ConvertItems(bytes, data, out, [](Cursor& in, u32, TArray<u8>* dst) {
        u32 x;
        if (!in.U16(&x))
            return false;
        PrefPutU8(dst, 'f');
        PrefPutU16(dst, x);
        PrefPutU16(dst, x);
        return true;
    }, true, false);
}

bool Char4To5(u32 bytes, const u8* data, void*, TArray<u8>* out) {
    return ConvertItems(bytes, data, out, [](Cursor& in, u32 body, TArray<u8>* dst) {
        if (!in.Skip(4))
            return false;
        PrefPutU8(dst, 'f');
        PrefPutU16(dst, 5);
        PrefPutU8(dst, 2);
        CopyRange(dst, in, body);
        return true;
    }, false, true);
}

const UpgradeStepProc s_charSteps[PREF_BLOB_VERSION_CHAR] = {nullptr, nullptr, Char2To3, Char3To4, Char4To5};

}  // namespace

const UpgradeStepProc* PrefUpgradeSteps(u32 location) {
    return location == PREF_LOCATION_ACCT ? s_acctSteps : s_charSteps;
}
