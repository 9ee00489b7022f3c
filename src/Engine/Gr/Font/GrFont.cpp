// Fonts: creation and the global font list, glyph ranges (file ranges read on first use, memory
// ranges), the glyph table of each range, glyph lookup through the two most recently used ranges,
// and idle unloading.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTest.h"

#include <cstring>

namespace {

// Keeps each font as a list of character ranges whose glyph streams are indexed in a table by
// character code. A file range starts with just its path; the first lookup that falls into it runs
// Load, which checks the streams, builds the table and marks the font dirty so that its levels are
// brought up to date. Memory ranges are indexed when they are added. Idle file ranges lose their
// glyphs and pass through Load again, so glyph and stream pointers hold only until an unload.
TList<CIGrFont> s_fonts{LINK_OFFSET(CIGrFont, m_link)};
u32             s_serial;
u32 (*s_fontClock)();
u32 s_useScopes = 0;  // open CIGrFontUseScope objects
u32 s_useTime   = 0;  // the clock when the outermost opened
u32 s_imageLimit = GR_FONT_RANGE_IMAGE_BYTES;

// The smallest power of two that is at least count, less one: 94 characters are passed as 95,
// which gives 128 slots and mask 127.
u32 MaskFor(u32 count) {
    u32 p = 1;
    while (p < count)
        p <<= 1;
    return p - 1;
}

// Files the glyph at offset under ch: its slot is ch & mask; an occupied slot moves its occupant
// to the end of the table and chains it.
void Insert(GrFontRange* range, u32 rangeIndex, u32 ch, u32 offset, const FntRle& header) {
    if (range->glyphs.Count() < range->mask + 1) {
        // New slots are zeroed because a ch of 0 marks a slot as empty.
        const u32 from = range->glyphs.Count();
        range->glyphs.SetCount(range->mask + 1);
        std::memset(range->glyphs.At(from), 0, sizeof(GrGlyph) * (range->mask + 1 - from));
    }
    GrGlyph& slot = range->glyphs[ch & range->mask];
    GrGlyph  glyph{};
    glyph.offset = offset;
    glyph.range  = rangeIndex;
    glyph.ch     = ch;
    glyph.top    = (u16)header.m_top;
    glyph.width  = (u16)header.m_width;
    glyph.height = (u16)header.m_height;
    if (slot.ch) {
        const GrGlyph occupant = slot;
        glyph.next             = range->glyphs.Add(occupant);
    }
    range->glyphs[ch & range->mask] = glyph;
}

// Walks the glyph streams of a range's data, assigning consecutive characters from first. With
// check set the data is outside data and is checked whole first: false when a stream is broken
// or there are more glyphs than characters.
bool Index(GrFontRange* range, u32 rangeIndex, bool check) {
    const u8* data  = range->data.Ptr();
    const u32 bytes = range->data.Count();
    const u32 chars = range->end - range->first;
    // The whole block is checked before the loop below, whose reader has no bounds of its own.
    // FntRleCheck returns at least 1 for a sound stream, so the walk always advances.
    if (check) {
        u32 at = 0, count = 0;
        while (at < bytes) {
            const u32 length = FntRleCheck(data + at, bytes - at);
            if (!length || ++count > chars)
                return false;
            at += length;
        }
    }
    range->glyphs.Clear();
    range->images.Clear();
    // The table has more slots than the range has characters, so consecutive codes each get a slot
    // of their own. The mask must be set before Insert, which sizes the table from it.
    range->mask = MaskFor(chars + 1);
    u32 ch = range->first;
    for (u32 index = 0; index < bytes; ++ch) {
        ASSERT_MSG(ch < range->end, "ch < range.termChar");
        FntRle rle;
        rle.Begin(data + index);
        Insert(range, rangeIndex, ch, index, rle);
        // The runs have to be decoded to reach the end of the stream, where the next glyph starts.
        rle.Skip(~0u);
        index += rle.EndPos();
        ASSERT_MSG(index <= bytes, "index <= fileBytes");
    }
    return true;
}

// Leaves the path and the character limits in place, which is all that Load needs to bring the
// range back.
void FreeGlyphs(GrFontRange* range) {
    range->glyphs.Free();
    range->data.Free();
    range->images.Free();
}

void Load(CIGrFont* font, GrFontRange* range, u32 rangeIndex) {
    // The path is stored without its terminator; the 0 is added for FileOpen and taken off again,
    // so a later reload finds the path unchanged.
    range->fileName.Add(0);
    HFile file = FileOpen(range->fileName.Ptr(), FILE_OPEN_READ, nullptr);
    range->fileName.DeleteLast();
    bool ok = false;
    if (file) {
        u32         bytes = 0;
        const void* bits  = FileLock(file, &bytes);
        if (bits && bytes) {
            // The bytes are copied because the lock ends below while the glyphs are still read
            // from data.
            range->data.SetCount(bytes);
            std::memcpy(range->data.Ptr(), bits, bytes);
            ok = Index(range, rangeIndex, true);
        }
        FileUnlock(file, bits);
        HandleClose(file);
    }
    if (!ok) {
        LogMsg(LOG_ERROR, "Failed to load font range 0x%x - 0x%x", range->first, range->end);
        FreeGlyphs(range);
        // IGrFontFindGlyph loads only ranges in the FILE or UNLOADED state, so a failed range is
        // not tried or logged again.
        range->state = GR_FONT_RANGE_FAILED;
        return;
    }
    range->state  = GR_FONT_RANGE_LOADED;
    font->m_dirty = 1;
}

// Ranges are only ever appended, so the index kept in GrGlyph::range stays valid for the life of
// the font.
GrFontRange* NewRange(CIGrFont* font, u32 first, u32 end, u32 state) {
    auto* range  = new (ALLOC(sizeof(GrFontRange))) GrFontRange;
    range->state = state;
    range->first = first;
    range->end   = end;
    font->m_ranges.Add(range);
    font->m_recent[0] = font->m_recent[1] = -1;
    return range;
}

}  // namespace

u32 IGrFontNow() {
    return s_fontClock ? s_fontClock() : TimeGetMs();
}

// While a scope is open, lookups stamp ranges with the time read by the outermost one, which saves
// a clock read for each character. Nested scopes only count.
CIGrFontUseScope::CIGrFontUseScope() {
    if (!s_useScopes++)
        s_useTime = IGrFontNow();
}

CIGrFontUseScope::~CIGrFontUseScope() {
    --s_useScopes;
}

void GrFontSetClockForTest(u32 (*clock)()) {
    s_fontClock = clock;
}

void IGrFontSetImageLimitForTest(u32 bytes) {
    s_imageLimit = bytes;
}

CIGrFont::~CIGrFont() {
    ASSERT_MSG(!RefCount(), "!m_refCount");
    // Empties the whole ramp cache, including ramps that other fonts use; FntRampGet builds those
    // again when asked. Pointers to ramps must not be held across the end of a font.
    FntRampAge(1);
    IGrFontPoolRelease();
    s_fonts.Unlink(this);
    for (GrFontRange* range : m_ranges) {
        // The range was built by placement new in ALLOC memory, so it is destroyed and freed in
        // two steps.
        range->~GrFontRange();
        MemFree(range);
    }
    m_ranges.Free();
}

CIGrFont* IGrFontFromHandle(HGrFont font) {
    auto* ptr = HandleGetObjectAs<CIGrFont>(font, GR_HANDLE_KEY_FONT);
    ASSERT_MSG(ptr, "fontPtr");
    return ptr;
}

// Returns the font with one reference that belongs to the caller; FontMakeHandle gives it up once
// the handle exists. The pool reference taken here is returned by the destructor.
CIGrFont* IGrFontCreate(u32 autoLevels, const u32 size[2]) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(size);
    auto* font     = new CIGrFont;
    font->m_serial = ++s_serial;
    font->m_size[0] = size[0];
    font->m_size[1] = size[1];
    if (autoLevels) {
        font->m_flags = 0xFFFFFFFF;
        std::memset(font->m_level, 0, sizeof(font->m_level));
    } else {
        font->m_flags    = 0x30;
        font->m_level[0] = 0;
        // In the ramp builder these levels make alpha follow coverage in a straight line and leave
        // the colour the same at every coverage.
        font->m_level[1] = font->m_level[2] = font->m_level[3] = 255;
    }
    IGrFontPoolAddRef();
    s_fonts.LinkTail(font);
    font->AddRef();
    return font;
}

namespace {

HGrFont FontMakeHandle(CIGrFont* font) {
    auto* handle = (HGrFont)HandleCreate(font, "HGrFont", GR_HANDLE_KEY_FONT, nullptr, nullptr);
    font->Release();  // the handle holds the font now
    return handle;
}

}  // namespace

HGrFont GrFontCreate(u32 autoLevels, const u32 size[2]) {
    return FontMakeHandle(IGrFontCreate(autoLevels, size));
}

HGrFont GrFontCreateDefault() {
    const u32 size[2] = {18, 21};
    CIGrFont* font    = IGrFontCreate(0, size);
    IGrFontAddMemoryRange(font, 33, GR_FONT_DEFAULT_GLYPHS, GR_FONT_DEFAULT_BYTES);
    return FontMakeHandle(font);
}

void GrFontAddFileRange(HGrFont hFont, u32 firstChar, u32 endChar, const char16_t* path) {
    CIGrFont* font = IGrFontFromHandle(hFont);
    ASSERT(path);
    // endChar is exclusive, so 0x10000 takes in the last 16-bit code. An empty range is accepted
    // and matches no character.
    ASSERT_MSG(firstChar <= endChar && endChar <= 0x10000, "firstChar <= endChar");
    GrFontRange* range = NewRange(font, firstChar, endChar, GR_FONT_RANGE_FILE);
    // The file is not touched here; a bad path shows only when a character of the range is first
    // looked up.
    range->fileName.Append(path, StrLen(path));
}

void IGrFontAddMemoryRange(CIGrFont* font, u32 firstChar, const void* data, u32 bytes) {
    // Our own data: every stream is sound, and its count gives the end.
    const u8* source = static_cast<const u8*>(data);
    u32       count  = 0;
    // The streams are counted first because the range's end, and from it the size of the glyph
    // table, must be known before Index runs.
    for (u32 index = 0; index < bytes; ++count) {
        index += FntRleLength(source + index);
        ASSERT_MSG(index <= bytes, "index <= sourceBytes");
    }
    GrFontRange* range = NewRange(font, firstChar, firstChar + count, GR_FONT_RANGE_MEMORY);
    range->data.Append(source, bytes);
    Index(range, font->m_ranges.Count() - 1, false);
    font->m_dirty = 1;
}

void GrFontGetSize(HGrFont hFont, u32 size[2]) {
    auto* font = HandleGetObjectAs<CIGrFont>(hFont, GR_HANDLE_KEY_FONT);
    ASSERT_MSG(font, "fontPtr");
    size[0] = font ? font->m_size[0] : 0;
    size[1] = font ? font->m_size[1] : 0;
}

// Returns null for a space, for a character no range covers and for one whose range failed to load
// or holds no such glyph. The pointer leads into the range's table, so it is good only until that
// range is unloaded.
const GrGlyph* IGrFontFindGlyph(CIGrFont* font, u32 ch) {
    if (ch == ' ')
        return nullptr;
    auto covers = [&](i32 i) {
        return i >= 0 && font->m_ranges[(u32)i]->first <= ch && ch < font->m_ranges[(u32)i]->end;
    };
    i32 found = -1;
    if (covers(font->m_recent[0])) {
        found = font->m_recent[0];
    } else if (covers(font->m_recent[1])) {
        // A hit on the second entry swaps the two, so text that alternates between two ranges
        // keeps clear of the search below.
        found              = font->m_recent[1];
        font->m_recent[1]  = font->m_recent[0];
        font->m_recent[0]  = found;
    } else {
        // Where ranges overlap, this search takes the one added first.
        for (u32 i = 0; i < font->m_ranges.Count() && found < 0; ++i)
            if (covers((i32)i))
                found = (i32)i;
        if (found < 0)
            return nullptr;
        font->m_recent[1] = font->m_recent[0];
        font->m_recent[0] = found;
    }
    GrFontRange* range = font->m_ranges[(u32)found];
    if (range->state == GR_FONT_RANGE_FILE || range->state == GR_FONT_RANGE_UNLOADED) {
        Load(font, range, (u32)found);
        IGrFontEnsureLevels(font);  // the new glyphs' profiles
    }
    // Stamped after a possible load, so a range that has just been read does not count as idle.
    range->lastUse = s_useScopes ? s_useTime : IGrFontNow();
    if ((range->state != GR_FONT_RANGE_LOADED && range->state != GR_FONT_RANGE_MEMORY) || !range->glyphs.Count())
        return nullptr;
    for (u32 i = ch & range->mask;;) {
        const GrGlyph& glyph = range->glyphs[i];
        if (glyph.ch == ch)
            return &glyph;
        if (!glyph.next)
            return nullptr;
        i = glyph.next;
    }
}

const u8* IGrFontGlyphStream(const CIGrFont* font, const GrGlyph* glyph) {
    return font->m_ranges[glyph->range]->data.Ptr() + glyph->offset;
}

// Decodes the glyph once into the range's shared image block. When the block would pass its limit,
// the result has null pixels but still carries the glyph's measures, and the glyph stays marked as
// not decoded.
FntGlyphImage IGrFontDecodeGlyphImage(CIGrFont* font, const GrGlyph* glyph) {
    ASSERT(!glyph->image);
    GrFontRange* range  = font->m_ranges[glyph->range];
    const u32    stride = FntImageStride(glyph->width);
    const u32    bytes  = stride * glyph->height;
    // The sum is taken in 64 bits so that it cannot wrap and slip under the limit.
    if ((u64)range->images.Count() + bytes > s_imageLimit)
        return {nullptr, glyph->top, glyph->width, glyph->height, stride};
    const u32 at = range->images.Count();
    range->images.SetCount(at + bytes);
    FntRleDecode(range->data.Ptr() + glyph->offset, range->images.At(at));
    // Stored plus one, because 0 means that the glyph has no image yet.
    glyph->image = at + 1;
    return {range->images.At(at), glyph->top, glyph->width, glyph->height, stride};
}

void GrFontUnloadIdleRanges() {
    // Idle time is measured to the last frame end, not to now. A range used since then gives a
    // negative difference and is kept: frame end 1000 and last use 1020 give -20.
    const u32 frameEnd = IGrFontGetLastFrameEnd();
    for (CIGrFont* font = s_fonts.Head(); font; font = s_fonts.Next(font)) {
        for (GrFontRange* range : font->m_ranges) {
            // Wrapping difference: the clock turns over every 49.7 days.
            if (range->state == GR_FONT_RANGE_LOADED && (i32)(frameEnd - range->lastUse) > (i32)GR_FONT_IDLE_UNLOAD_MS) {
                FreeGlyphs(range);
                // Only LOADED ranges come here, so memory ranges, which have no file to return
                // from, keep their glyphs. The new state makes the next lookup call Load.
                range->state = GR_FONT_RANGE_UNLOADED;
            }
        }
    }
}

// Load and IGrFontAddMemoryRange set m_dirty, so the levels are worked out when they are needed
// and not for every range added.
void IGrFontEnsureLevels(CIGrFont* font) {
    if (font->m_dirty)
        IGrFontUpdateLevels(font);
}
