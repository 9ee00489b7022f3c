// The packed account and character blobs: u16 version, then sections {byte tag, u16 length,
// payload}, little-endian. The servers keep them for us and hand back whatever they hold, so the
// reader checks every length against what remains and stops at the first malformed section.
#include "Pref/Pref.h"
#include "Pref/PrefPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/BitStream.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Upgrade.h"
#include "Const/ConstKey.h"

#include <cmath>
#include <cstring>

namespace {

// ---- Keys of a location --------------------------------------------------------------------------
// The preference of a kind whose key is key in the location, or -1.
i32 FlagOfKey(u32 location, u32 key) {
    // Blobs hold keys, not preference numbers, so the numbering can change without harm to stored
    // blobs. The location has to match too, which lets two locations use the same key; the first
    // match wins.
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        if (info.key == key && info.location == location)
            return (i32)pref;
    }
    // The readers still consume the data of such a key and merely do not store it.
    return -1;
}

i32 ValueOfKey(u32 location, u32 key) {
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        if (info.key == key && info.location == location)
            return (i32)pref;
    }
    return -1;
}

// ---- Writing ----------------------------------------------------------------------------------------
// Opens a section; returns the offset of its length, patched by EndSection.
u32 BeginSection(TArray<u8>* out, char tag) {
    PrefPutU8(out, (u8)tag);
    // An offset and not a pointer, because later appends may move the array's memory.
    const u32 at = out->Count();
    PrefPutU16(out, 0);
    return at;
}

void EndSection(TArray<u8>* out, u32 at) {
    // The two length bytes themselves do not count. With the length at offset 3 and 13 bytes in
    // the array, the payload is 13 - 3 - 2 = 8 bytes, patched in low byte first.
    const u32 length = out->Count() - at - 2;
    ASSERT(length <= 0xFFFF);
    (*out)[at] = (u8)length;
    (*out)[at + 1] = (u8)(length >> 8);
}

// A bit mask of keys: bytes of whole 32-bit words up to the highest key set.
struct KeyMask {
    // Room for keys 0 to 255.
    u8  bits[32] = {};
    u32 bytes = 0;

    void Set(u32 key) {
        ASSERT(key < 8 * sizeof(bits));
        bits[key >> 3] |= (u8)(1u << (key & 7));
        // Key 5 needs one word, so 4 bytes; key 40 needs 40 / 32 + 1 = 2 words, so 8 bytes. The
        // size only grows, so keys may be set in any order.
        const u32 words = key / 32 + 1;
        if (words * 4 > bytes)
            bytes = words * 4;
    }
    bool Has(u32 key) const { return key < 8 * bytes && (bits[key >> 3] & (1u << (key & 7))); }
};

void PutMask(TArray<u8>* out, const KeyMask& mask) {
    PrefPutU8(out, mask.bytes);
    out->Append(mask.bits, mask.bytes);
}

void WriteFlags(u32 location, TArray<u8>* out) {
    KeyMask present, values;
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        if (info.location != location)
            continue;
        // Marks each flag of the location, on or off, so that a reader can tell a flag that is off
        // from one the writer did not have.
        present.Set(info.key);
        if (PrefGetFlag(pref))
            values.Set(info.key);
    }
    const u32 at = BeginSection(out, 'f');
    PrefPutU8(out, present.bytes);
    out->Append(present.bits, present.bytes);
    // Uses the length of the present mask on purpose: if the highest flags are off, the values
    // mask is shorter by its own count, yet the reader takes the same number of bytes for both.
    out->Append(values.bits, present.bytes);
    EndSection(out, at);
}

void WriteKeys(TArray<u8>* out) {
    const u32* keys = PrefGetKeyMap();
    const u32* defaults = ConstDefaultKeysGet();
    const u32  at = BeginSection(out, 'K');
    const u32  countAt = out->Count();
    PrefPutU16(out, 0);
    u32 count = 0;
    // Only slots that differ from the defaults are written. ReadKeys lays them over the current
    // map, so the defaults must be in the store before a blob is applied, which PrefResetAccount
    // sees to.
    for (const u32* keyPtr = keys; keyPtr != keys + PREF_KEYS; ++keyPtr) {
        if (*keyPtr == defaults[keyPtr - keys])
            continue;
        ASSERT(*keyPtr <= (u16)-1);
        ASSERT((keyPtr - keys) <= (u16)-1);
        PrefPutU16(out, (u32)(keyPtr - keys));
        PrefPutU16(out, *keyPtr);
        ++count;
    }
    (*out)[countAt] = (u8)count;
    (*out)[countAt + 1] = (u8)(count >> 8);
    EndSection(out, at);
}

void WriteStrings(u32 location, TArray<u8>* out) {
    const u32 at = BeginSection(out, 's');
    // No keys are written for strings: the reader matches them by their order within the location,
    // so that order is part of the stored form.
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (PrefGetStringInfo(pref)->location != location)
            continue;
        const char16_t* text = PrefGetString(pref);
        u32 chars = 0;
        while (text[chars] && chars < PREF_BLOB_STRING_MAX_CHARS)
            ++chars;
        // The count includes the closing zero: a three-letter text gives 4 and then 8 bytes, an
        // empty one gives 1. Count 0 is thus free to mean no change in ReadStrings. The character
        // limit has to stay at 254 or less for the count to fit its byte.
        PrefPutU8(out, chars + 1);
        for (u32 i = 0; i < chars; ++i)
            PrefPutU16(out, text[i]);
        PrefPutU16(out, 0);
    }
    EndSection(out, at);
}

u32 WidthCode(u32 value) {
    // The test for 0 is needed because __builtin_clz has no defined result for it.
    const u32 bits = value ? 32 - (u32)__builtin_clz(value) : 1;
    // Code c means a field of 4 << c bits. The steps come one bit early: 7 takes code 0, but 8,
    // with four significant bits, already takes code 1; 200 takes code 2 and 40000 code 3.
    // Negative values have the top bit set and take code 3.
    return bits >= 16 ? 3 : bits >= 8 ? 2 : bits >= 4 ? 1 : 0;
}

void WriteValues(u32 location, TArray<u8>* out) {
    KeyMask present;
    // Indexed by key, because the preferences are walked in their own order while the bit stream
    // has to follow ascending keys, the order in which the reader walks the mask.
    i32     stored[8 * sizeof(present.bits)] = {};
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        if (info.location != location)
            continue;
        present.Set(info.key);
        stored[info.key] = PrefGetStoredValue(pref);
    }
    const u32 at = BeginSection(out, 'v');
    PutMask(out, present);
    CBitWriter writer;
    writer.Init(out);
    for (u32 key = 0; key < 8 * present.bytes; ++key) {
        if (!present.Has(key))
            continue;
        const u32 value = (u32)stored[key];
        const u32 width = WidthCode(value);
        // Value 9 has code 1, so it takes 2 bits for the code and 8 for the value. The fields
        // follow each other without byte alignment.
        writer.Write(2, width);
        writer.Write(4u << width, value);
    }
    // Has to come before EndSection, which measures the array: bits still held in the writer would
    // be missing from the length.
    writer.Flush();
    EndSection(out, at);
}

// One part of a compact window record: {position, extent}, short when it fits two bytes.
void PutPart(TArray<u8>* out, i16 position, u16 extent, bool isShort) {
    if (isShort) {
        // Keeps the low byte of the signed position: -5 goes out as 0xFB, and ReadPart extends the
        // sign to get -5 back.
        PrefPutU8(out, (u8)(i8)position);
        PrefPutU8(out, extent);
    } else {
        PrefPutU16(out, (u16)position);
        PrefPutU16(out, extent);
    }
}

void WindowPart(float low, float high, bool lowAnchor, bool highAnchor, i16* position, u16* extent) {
    // Stored in whole units, so a fraction is lost in the blob.
    const i16 low16 = (i16)std::lround(low);
    const i16 high16 = (i16)std::lround(high);
    // An extent with the top bit set counts as negative and is stored as 0 below. With the low
    // side anchored, 50 and 20 give -30, so the window reads back as 50 and 50.
    u16 ext;
    // The position is the anchored side, and the low one wins if both are set. Low 10 and high 210
    // give position 10, extent 200. With only the high side anchored, high 10 and low 210 give the
    // same pair. With neither, 100 and 80 give position 100 and the sum 180, from which the reader
    // recovers 80.
    if (lowAnchor) {
        *position = low16;
        ext = (u16)(high16 - low16);
    } else if (highAnchor) {
        *position = high16;
        ext = (u16)(low16 - high16);
    } else {
        *position = low16;
        ext = (u16)(low16 + high16);
    }
    *extent = (ext & 0x8000) ? 0 : ext;
}

bool PartIsShort(i16 position, u16 extent) {
    // The limits stop just short of what a byte holds, so position 127 or extent 255 already takes
    // the long form.
    return extent <= 254 && position >= -126 && position <= 126;
}

void WriteWindows(u32 location, TArray<u8>* out) {
    KeyMask present;
    // Only the entries of keys in the mask are filled, and the loop below reads no others.
    u32     prefOfKey[8 * sizeof(present.bits)];
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        const PrefWindowInfo& info = *PrefGetWindowInfo(pref);
        if (info.location != location)
            continue;
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // A window left out has no record at all, not even its rectangle, and after a login it
        // shows the default that PrefResetAccount stored.
        if ((window.flags & 0x43) == 3)  // visible, placement flag set, toggle clear: the usual case
            continue;
        present.Set(info.key);
        prefOfKey[info.key] = pref;
    }
    const u32 at = BeginSection(out, 'w');
    PutMask(out, present);
    for (u32 key = 0; key < 8 * present.bytes; ++key) {
        if (!present.Has(key))
            continue;
        PrefWindow window;
        PrefGetWindow(prefOfKey[key], &window);
        const u32 flags = window.flags;
        // X from x0 and x1; Y from y1 (position when anchored top) and y0.
        i16 xPos, yPos;
        u16 xExt, yExt;
        WindowPart(window.x0, window.x1, flags & PREF_WINDOW_LEFT, flags & PREF_WINDOW_RIGHT, &xPos, &xExt);
        WindowPart(window.y1, window.y0, flags & PREF_WINDOW_TOP, flags & PREF_WINDOW_BOTTOM, &yPos, &yExt);
        const bool xShort = PartIsShort(xPos, xExt);
        const bool yShort = PartIsShort(yPos, yExt);
        // Bit 0 is the visible flag, bits 1 to 4 are window flags 0x04 to 0x20 moved down by one,
        // 0x20 and 0x40 mark the short parts and 0x80 is the toggle. Flags 0x4D with two short
        // parts give 0x01 + 0x06 + 0x60 + 0x80 = 0xE7. Flag 0x02 has no place here and reads back
        // clear.
        u32 packed = (flags & PREF_WINDOW_VISIBLE) | ((flags >> 1) & 0x1E) | (xShort ? 0x20 : 0) | (yShort ? 0x40 : 0) |
                     ((flags & PREF_WINDOW_TOGGLE) ? 0x80 : 0);
        PrefPutU8(out, packed);
        PutPart(out, xPos, xExt, xShort);
        PutPart(out, yPos, yExt, yShort);
    }
    EndSection(out, at);
}

// ---- Reading ----------------------------------------------------------------------------------------
using Reader = PrefCursor;

bool MaskHas(const u8* mask, u32 bytes, u32 key) {
    return key < 8 * bytes && (mask[key >> 3] & (1u << (key & 7)));
}

bool ReadFlags(u32 location, Reader& in) {
    u32 n;
    const u8 *present, *values;
    // Both masks have to be complete before the first flag is stored, so a cut section changes
    // nothing.
    if (!in.U8(&n) || !in.Bytes(n, &present) || !in.Bytes(n, &values))
        return false;
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!MaskHas(present, n, key))
            continue;
        const i32 pref = FlagOfKey(location, key);
        if (pref >= 0)
            PrefStoreFlag((u32)pref, MaskHas(values, n, key) ? 1 : 0, false);
    }
    return true;
}

bool ReadKeys(u32 location, Reader& in, bool wide) {
    u32 count;
    if (!(wide ? in.U16(&count) : in.U8(&count)))
        return false;
    PrefKeyMap map;
    // Starts from the map in use, so slots the section does not name keep their key.
    std::memcpy(map.keys, PrefGetKeyMap(), sizeof(map.keys));
    bool complete = true;
    for (u32 i = 0; i < count; ++i) {
        u32 slot, code;
        // A cut entry or a slot out of range ends the section, but the entries before it are still
        // stored below.
        if (!(wide ? in.U16(&slot) && in.U16(&code) : in.U8(&slot) && in.U8(&code)) || slot >= PREF_KEYS) {
            complete = false;
            break;
        }
        // A bad code costs only its own entry, since the cursor already stands at the next one.
        if (!ConstKeyIsCode(code)) {
            LogMsg(LOG_ERROR, "Pref: Key map entry with an unknown key code skipped (slot: %u, code: %u)", slot, code);
            continue;
        }
        map.keys[slot] = code;
    }
    // In a character blob the section is read through and checked, but its keys are dropped: the
    // key map belongs to the account.
    if (location == PREF_LOCATION_ACCT)
        PrefStoreKeyMap(map.keys, false);
    return complete;
}

bool ReadStrings(u32 location, Reader& in) {
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (PrefGetStringInfo(pref)->location != location)
            continue;
        u32 count;
        const u8* units;
        if (!in.U8(&count) || !in.Bytes(2 * count, &units))
            return false;
        if (!count)
            continue;
        char16_t text[PREF_STRING_CHARS];
        // Longer text is cut here, while the cursor has already passed all of it, so the next
        // string starts in the right place.
        const u32 copy = count < PREF_STRING_CHARS - 1 ? count : PREF_STRING_CHARS - 1;
        // Put together from single bytes, so neither the alignment of the blob nor the machine's
        // byte order matters.
        for (u32 i = 0; i < copy; ++i)
            text[i] = (char16_t)(units[2 * i] | (units[2 * i + 1] << 8));
        // The stored text normally brings its own zero; this one covers a text that was cut or
        // came without.
        text[copy] = 0;
        PrefStoreString(pref, text, false);
    }
    return true;
}

bool ReadValues(u32 location, Reader& in) {
    u32 n;
    const u8* present;
    if (!in.U8(&n) || !in.Bytes(n, &present))
        return false;
    CBitReader bits;
    // The bit stream begins right after the mask and is limited to this section.
    bits.Init(in.data + in.pos, in.Remaining());
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!MaskHas(present, n, key))
            continue;
        const u32 width = bits.Read(2);
        // Read even for a key no preference has, because the next field starts where this one
        // ends.
        const u32 value = bits.Read(4u << width);
        // Tested before the store, so a value cut off by the end of the data is not kept; those
        // before it stay.
        if (bits.m_error)
            return false;
        const i32 pref = ValueOfKey(location, key);
        if (pref >= 0)
            PrefStoreValueFromStored((u32)pref, (i32)value, false);
    }
    return true;
}

bool ReadPart(Reader& in, bool isShort, i32* position, i32* extent) {
    u32 a, b;
    if (isShort) {
        // The position is signed and the extent is not, in both forms, which matches what
        // PartIsShort and WindowPart let through.
        if (!in.U8(&a) || !in.U8(&b))
            return false;
        *position = (i8)(u8)a;
    } else {
        if (!in.U16(&a) || !in.U16(&b))
            return false;
        *position = (i16)(u16)a;
    }
    *extent = (i32)b;
    return true;
}

bool ReadWindows(u32 location, Reader& in) {
    u32 n;
    const u8* present;
    if (!in.U8(&n) || !in.Bytes(n, &present))
        return false;
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!MaskHas(present, n, key))
            continue;
        u32 packed;
        i32 xPos, xExt, yPos, yExt;
        // The conditions run from left to right, so X is read before Y, and each size bit picks 2
        // or 4 bytes for its own part.
        if (!in.U8(&packed) || !ReadPart(in, packed & 0x20, &xPos, &xExt) || !ReadPart(in, packed & 0x40, &yPos, &yExt))
            return false;
        PrefWindow window = {};
        window.flags = (packed & 1) | ((packed & 0x1E) << 1) | ((packed & 0x80) ? PREF_WINDOW_TOGGLE : 0);
        // Undoes WindowPart. Position 10 and extent 200 give x0 = 10 and x1 = 210 when anchored
        // left, x1 = 10 and x0 = 210 when anchored right, and x0 = 10 and x1 = 200 - 10 = 190 with
        // neither.
        if (window.flags & PREF_WINDOW_LEFT) {
            window.x0 = (float)xPos;
            window.x1 = (float)(xPos + xExt);
        } else if (window.flags & PREF_WINDOW_RIGHT) {
            window.x1 = (float)xPos;
            window.x0 = (float)(xPos + xExt);
        } else {
            window.x0 = (float)xPos;
            window.x1 = (float)(xExt - xPos);
        }
        // Here y1 takes the part x0 plays above, as WriteWindows passes it first.
        if (window.flags & PREF_WINDOW_TOP) {
            window.y1 = (float)yPos;
            window.y0 = (float)(yPos + yExt);
        } else if (window.flags & PREF_WINDOW_BOTTOM) {
            window.y0 = (float)yPos;
            window.y1 = (float)(yPos + yExt);
        } else {
            window.y1 = (float)yPos;
            window.y0 = (float)(yExt - yPos);
        }
        // A key that no window has finds no match; its record is already consumed, so the
        // following ones still line up.
        for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
            const PrefWindowInfo& info = *PrefGetWindowInfo(pref);
            if (info.key == key && info.location == location) {
                PrefStoreWindow(pref, &window, false);
                break;
            }
        }
    }
    return true;
}

// Windows whose meaning changed in a version: reset when a blob of that version arrives.
void ResetWindowsOfVersion(u32 version) {
    static const struct {
        u32 version;
        u32 window;
    } s_resets[] = {{4, 19}, {4, 59}, {5, 7}, {6, 76}, {7, 58}};
    // Only an exact match counts: a blob of version 5 resets window 7, but not window 76.
    for (const auto& reset : s_resets) {
        if (reset.version == version)
            PrefStoreWindowDefault(reset.window, false);
    }
}

}  // namespace

void PrefBlobBuild(u32 location, TArray<u8>* out) {
    ASSERT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR);
    ASSERT(out);
    // The array may already hold other data, so the size check at the end counts from here.
    const u32 start = out->Count();
    PrefPutU16(out, location == PREF_LOCATION_ACCT ? PREF_BLOB_VERSION_ACCT : PREF_BLOB_VERSION_CHAR);
    WriteFlags(location, out);
    if (location == PREF_LOCATION_ACCT)
        WriteKeys(out);
    WriteStrings(location, out);
    WriteValues(location, out);
    WriteWindows(location, out);
    if (location == PREF_LOCATION_ACCT)
        ASSERT(out->Count() - start <= PREF_BLOB_MAX_BYTES);
}

u32 PrefBlobApply(u32 location, u32 bytes, const u8* data) {
    ASSERT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR);
    const u32 current = location == PREF_LOCATION_ACCT ? PREF_BLOB_VERSION_ACCT : PREF_BLOB_VERSION_CHAR;
    if (bytes < 2 || !data)
        return 0;
    const u32 version = (u32)data[0] | ((u32)data[1] << 8);
    if (version > current)
        return 0;
    // Declared outside the branch because data points into it until the function returns.
    TArray<u8> upgraded;
    if (version < current) {
        const UpgradeStepProc* steps = PrefUpgradeSteps(location);
        // Anything but the current version as the result means that a step failed, and nothing has
        // been stored yet.
        if (UpgradeChainRun(bytes, data, version, current, steps, nullptr, &upgraded) != current)
            return 0;
        const u8* filteredVersionPtr = upgraded.Ptr();
        ASSERT(filteredVersionPtr && upgraded.Count() >= 2);
        ASSERT(((u32)filteredVersionPtr[0] | ((u32)filteredVersionPtr[1] << 8)) == current);
        data = upgraded.Ptr();
        bytes = upgraded.Count();
    }

    // Starts at offset 2, behind the version.
    Reader blob{data, bytes, 2};
    bool   reachedEnd = true;
    while (blob.Remaining()) {
        u32 tag, length;
        const u8* payload;
        if (!blob.U8(&tag) || !blob.U16(&length) || !blob.Bytes(length, &payload)) {
            reachedEnd = false;
            break;
        }
        // Each section gets a cursor of its own that ends with its payload, so a reader cannot run
        // into the next section, and bytes it leaves unread are passed over.
        Reader section{payload, length, 0};
        bool   ok = true;
        switch (tag) {
        case 'f': ok = ReadFlags(location, section); break;
        case 'K': ok = ReadKeys(location, section, true); break;
        // The form with byte-sized count, slots and codes; WriteKeys writes only the wide one.
        case 'k': ok = ReadKeys(location, section, false); break;
        case 's': ok = ReadStrings(location, section); break;
        case 'v': ok = ReadValues(location, section); break;
        case 'w': ok = ReadWindows(location, section); break;
        default: break;  // a newer section: passed over
        }
        // What was stored before the fault stays: earlier sections in full, and the part of this
        // one already taken.
        if (!ok) {
            reachedEnd = false;
            break;
        }
    }
    // The version is still the one the blob arrived with, not the upgraded one. The reset comes
    // after the sections, so it also overrides a record of the window in the blob.
    if (reachedEnd && location == PREF_LOCATION_ACCT)
        ResetWindowsOfVersion(version);
    return reachedEnd ? 1 : 0;
}
