// Changes to modifiable 2-D textures, their records and chains, copy on write and the frame budget.
//
// A record that waits is linked into the chain of its target and, for blits and copies, of its
// source, at the tail of both: the chains therefore agree on the order of any two records, and a
// record runs only when it heads both. The record holds a counted reference to its source; while
// a record runs, both participants are held, because finishing the record may release the last
// reference to either of them.
#include "Engine/Gr/Texture/GrTextureMod.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgSample.h"
#include "Engine/Gr/Img/ImgUnpack.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 MOD_ADJUST        = 1;
constexpr u32 MOD_BLT           = 3;
constexpr u32 MOD_COPY          = 4;
constexpr u32 MOD_REMOVE_LEVEL  = 7;
constexpr u32 MOD_CONVERT_ALPHA = 8;

constexpr u32 NO_BUDGET = 0xFFFFFFFF;

}  // namespace

struct CIGrTextureModLink {
    CIGrTexture2dData* data = nullptr;
    CIGrTextureMod*    prev = nullptr;
    CIGrTextureMod*    next = nullptr;
};

class CIGrTextureMod {
public:
    CIGrTexture2dData* m_source = nullptr;  // counted
    CIGrTextureModLink m_linkSource;
    CIGrTextureModLink m_linkTarget;
    u32                m_modType = 0;
    union {
        struct {
            f32 brightness, contrast, hue, saturation, value;
        } adjust;
        struct {
            u32 destPos[2];
            u32 rect[4];
            u32 level;
            u32 flags;
        } blt;
        u32 invalidate;
        u32 direction;
    } m_args{};
};

namespace {

u32 s_frameCost   = 0;
u32 s_frameBudget = GR_TEXTURE_FRAME_BUDGET;
u32 s_detachCount = 0;

TList<CIGrTexture2dData>& PendingList() {
    // Never destroyed: data objects that outlive the program's static objects still leave it.
    static auto* list = new TList<CIGrTexture2dData>(LINK_OFFSET(CIGrTexture2dData, m_modLink));
    return *list;
}

void AddCost(u32 cost) {
    s_frameCost = s_frameCost > NO_BUDGET - cost ? NO_BUDGET : s_frameCost + cost;
}

bool BudgetLeft() {
    return s_frameCost < s_frameBudget;
}

// ---- Chains ------------------------------------------------------------------------------------

// The record's link in the chain of data: its source link when data is its source.
CIGrTextureModLink& LinkOf(CIGrTextureMod* record, const CIGrTexture2dData* data) {
    if (record->m_linkSource.data == data)
        return record->m_linkSource;
    ASSERT(record->m_linkTarget.data == data);
    return record->m_linkTarget;
}

void LinkRecord(CIGrTextureMod* record, CIGrTextureModLink& link, CIGrTexture2dData* data) {
    ASSERT(!link.prev);
    ASSERT(!link.next);
    link.data = data;
    link.prev = data->m_modTail;
    if (data->m_modTail)
        LinkOf(data->m_modTail, data).next = record;
    else
        data->m_modHead = record;
    data->m_modTail = record;
    PendingList().LinkTail(data);
}

void UnlinkRecord(CIGrTextureMod* record, CIGrTextureModLink& link) {
    CIGrTexture2dData* data = link.data;
    if (!data) {
        ASSERT(!link.prev);
        ASSERT(!link.next);
        return;
    }
    if (link.prev)
        LinkOf(link.prev, data).next = link.next;
    else
        data->m_modHead = link.next;
    if (link.next)
        LinkOf(link.next, data).prev = link.prev;
    else
        data->m_modTail = link.prev;
    ASSERT(!data->m_modHead == !data->m_modTail);
    link = CIGrTextureModLink{};
    // A chain may run empty through the other participant's processing or a discard; the data
    // leaves the pending list then, not only when its own processing ends.
    if (!data->m_modHead)
        PendingList().Unlink(data);
    (void)record;
}

// Unlinks the record from both chains, releases its source and frees it.
void Discard(CIGrTextureMod* record) {
    UnlinkRecord(record, record->m_linkSource);
    UnlinkRecord(record, record->m_linkTarget);
    CIGrTexture2dData* source = record->m_source;
    delete record;
    if (source)
        source->Release();
}

CIGrTextureMod* Queue(u32 kind, CIGrTexture2dData* target, CIGrTexture2dData* source) {
    ASSERT(target != source);
    ASSERT(!target->IsRenderTarget());
    ASSERT(!source || !source->IsRenderTarget());
    auto* record      = new CIGrTextureMod;
    record->m_modType = kind;
    if (source) {
        source->AddRef();
        record->m_source = source;
        LinkRecord(record, record->m_linkSource, source);
    }
    LinkRecord(record, record->m_linkTarget, target);
    target->Invalidate();
    return record;
}

// ---- The changes -------------------------------------------------------------------------------

void MarkAll(CIGrTexture2dData* data) {
    const u32 rect[4] = {0, 0, data->m_dims[0], data->m_dims[1]};
    data->MarkDirty(rect);
}

// True when the change may touch the target's pixels.
bool CheckTarget(const CIGrTexture2dData* target) {
    if (!target->m_valid)
        return false;
    ASSERT(target->m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(target->m_flags & DDI_TEXTURE_RENDER_TARGET));
    return true;
}

void CopyFrom(CIGrTexture2dData* target, const CIGrTexture2dData* source) {
    ASSERT(target->m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(target->m_flags & DDI_TEXTURE_RENDER_TARGET));
    GrImageFree(target->m_bits);
    target->m_bits    = nullptr;
    target->m_format  = source->m_format;
    target->m_dims[0] = source->m_dims[0];
    target->m_dims[1] = source->m_dims[1];
    target->m_levels  = (target->m_flags & GR_TEXTURE_NO_MIPS) ? 1 : GrImageCalcLevelCount(target->m_dims);
    target->m_valid   = source->m_valid;
    if (source->m_bits) {
        target->m_bits   = (void**)GrImageAlloc(target->m_format, target->m_dims, target->m_levels, nullptr);
        const Coord2u d  = {target->m_dims[0], target->m_dims[1]};
        const u32 copies = std::min(target->m_levels, source->m_levels);
        for (u32 level = 0; level < copies; ++level)
            std::memcpy(target->m_bits[level], source->m_bits[level],
                        ImgCalcFormatLevelSize(target->m_format, &d, level));
        if (copies < target->m_levels)
            GrImageGenerateMips(target->m_bits, nullptr, target->m_format, target->m_dims, copies, target->m_levels,
                                1.0f);
    }
    target->m_ready = true;
    target->Invalidate();
}

// Levels first .. count - 1 of the area [x0, x1) x [y0, y1) (level-0 pixels) rebuilt each from
// the level above.
void RebuildLevels(CIGrTexture2dData* target, u32 first, u32 x0, u32 y0, u32 x1, u32 y1) {
    Coord2u block;
    ImgFmtGetBlockSize(&block, target->m_format);
    const u32     blockBytes = ImgFmtGetBitCount(target->m_format) * block.x * block.y / 8;
    const Coord2u d          = {target->m_dims[0], target->m_dims[1]};
    u32           pitches[MAX_LEVEL_COUNT];
    ImgBltCalcPitches(target->m_format, d.x, target->m_levels, pitches);
    for (u32 level = first; level < target->m_levels; ++level) {
        const u64    bx   = (u64)block.x << level, by = (u64)block.y << level;
        const Rect2u rect = {(u32)(x0 / bx), (u32)(y0 / by), (u32)((x1 + bx - 1) / bx), (u32)((y1 + by - 1) / by)};
        ImgBltRebuildRect(target->m_bits, target->m_format, &d, pitches, &block, blockBytes, &rect, level);
    }
}

void ProcessBlt(CIGrTexture2dData* target, const CIGrTexture2dData* source, const u32 destPos[2],
                const u32 sourceRect[4], u32 sourceLevel, u32 flags) {
    if (!CheckTarget(target))
        return;
    ASSERT(target->m_ready);
    ASSERT(source->m_bits);
    ASSERT(source->m_ready);
    if (!source->m_valid)
        return;
    if (!target->m_levels || sourceLevel >= source->m_levels) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    const Coord2u D = {std::max(1u, target->m_dims[0]), std::max(1u, target->m_dims[1])};
    const Coord2u S = {std::max(1u, source->m_dims[0] >> sourceLevel), std::max(1u, source->m_dims[1] >> sourceLevel)};
    const u32     dx = std::min(destPos[0], D.x), dy = std::min(destPos[1], D.y);
    const u32     x0 = sourceRect[0], y0 = sourceRect[1];
    const u32     x1 = (u32)std::min<u64>({sourceRect[2], S.x, (u64)x0 + D.x - dx});
    const u32     y1 = (u32)std::min<u64>({sourceRect[3], S.y, (u64)y0 + D.y - dy});
    if (x0 >= x1 || y0 >= y1) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // The formats come from texture files: a pair the converters cannot take is refused here
    // rather than at the converters' assertions. Texture pixels carry no palette.
    const bool paletted = (ImgFmtClassify(target->m_format) | ImgFmtClassify(source->m_format)) & IMG_FMT_PALETTED;
    if (paletted || !ImgBltCanConvert(target->m_format, source->m_format, flags, true)) {
        LogMsg(LOG_ERROR, "ProcessBlt(): No conversion from format %u to format %u with flags 0x%x",
               source->m_format, target->m_format, flags);
        return;
    }
    // Below a rectangle the target's lower levels are rebuilt from the level above in its own
    // format, which DXTN and V8U8 (texture files) have no kernel for; a whole level goes through
    // A8R8G8B8 instead.
    const bool whole = S.x == D.x && S.y == D.y && !x0 && !y0 && x1 == S.x && y1 == S.y;
    // Compressed formats are copied in whole 4 x 4 blocks: a position, rectangle or source level
    // that cuts through the blocks of either side (a file's format where its user expected
    // another) is refused rather than left to the copy's assertions.
    Coord2u destBlock, sourceBlock;
    ImgFmtGetBlockSize(&destBlock, target->m_format);
    ImgFmtGetBlockSize(&sourceBlock, source->m_format);
    if (!whole && (((D.x | dx | (dx + x1 - x0)) & (destBlock.x - 1)) || ((D.y | dy | (dy + y1 - y0)) & (destBlock.y - 1)) ||
                   ((S.x | x0 | x1) & (sourceBlock.x - 1)) || ((S.y | y0 | y1) & (sourceBlock.y - 1)))) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle cuts through the blocks of format %u or %u", source->m_format,
               target->m_format);
        return;
    }
    if (!whole && target->m_levels > 1 && !ImgMipFindShrinker(target->m_format)) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Levels of format %u cannot be rebuilt under a rectangle", target->m_format);
        return;
    }

    // The pixels come into being with the first blit that can run. Whatever it does not cover
    // is cleared, so that no stale heap bytes ever reach a back end.
    const bool allocated = !target->m_bits;
    if (allocated) {
        target->m_bits = (void**)GrImageAlloc(target->m_format, target->m_dims, target->m_levels, nullptr);
        if (dx || dy || x1 - x0 != D.x || y1 - y0 != D.y)
            for (u32 level = 0; level < target->m_levels; ++level)
                std::memset(target->m_bits[level], 0, ImgCalcFormatLevelSize(target->m_format, &D, level));
    }

    const u32 n      = std::min(source->m_levels - sourceLevel, target->m_levels);
    u32       passes = 1;
    if (whole) {
        ImgBltImage(target->m_bits, nullptr, target->m_format, nullptr, source->m_bits + sourceLevel, nullptr,
                    source->m_format, nullptr, &D, n, flags, &passes);
        if (n < target->m_levels)
            GrImageGenerateMips(target->m_bits, nullptr, target->m_format, target->m_dims, n, target->m_levels, 1.0f);
    } else {
        const Coord2u pos  = {dx, dy};
        const Rect2u  rect = {x0, y0, x1, y1};
        // The source may hold fewer levels below the one read than the target has: those are
        // converted as far as the source goes and rebuilt from the level above beyond it.
        ImgBltRect(target->m_bits, nullptr, target->m_format, &pos, &D, nullptr, source->m_bits + sourceLevel,
                   nullptr, source->m_format, &rect, &S, nullptr, n, flags, &passes);
        if (n < target->m_levels)
            RebuildLevels(target, n, dx, dy, dx + (x1 - x0), dy + (y1 - y0));
    }
    if (passes == 2)
        GrPerfReportConversion(__FILE__, __LINE__, "ProcessBlt()", target->m_format, source->m_format, flags);

    if (allocated) {
        target->Invalidate();
    } else if (sourceLevel) {
        MarkAll(target);
    } else {
        const u32 rect[4] = {dx, dy, dx + (x1 - x0), dy + (y1 - y0)};
        target->MarkDirty(rect);
    }
    if (flags & GR_BLT_BLEND)
        AddCost(source->m_dims[0] > 64 || source->m_dims[1] > 64 ? 10 : 1);
}

void ProcessAdjust(CIGrTexture2dData* target, f32 brightness, f32 contrast, f32 hue, f32 saturation, f32 value) {
    if (!CheckTarget(target) || !target->m_bits)
        return;
    // The format comes from a file for loaded textures: one without an adjuster is refused.
    if (!ImgAdjFindAdjuster(target->m_format)) {
        LogMsg(LOG_ERROR, "ProcessAdjust(): No adjuster for format %u", target->m_format);
        return;
    }
    ImgAdjMatrix matrix;
    ImgAdjMatrixIdentity(&matrix);
    if (brightness != 0.0f || contrast != 1.0f)
        ImgAdjMatrixBrightnessContrast(brightness, contrast, &matrix);
    if (hue != 0.0f || saturation != 1.0f || value != 1.0f)
        ImgAdjMatrixHueSaturation(hue, saturation, value, &matrix);
    const Coord2u d = {target->m_dims[0], target->m_dims[1]};
    ImgAdjust(target->m_bits, target->m_format, &d, target->m_levels, &matrix);
    MarkAll(target);
    AddCost(1);
}

void ProcessRemoveLevel(CIGrTexture2dData* target, bool invalidate) {
    if (!CheckTarget(target))
        return;
    Coord2u block;
    ImgFmtGetBlockSize(&block, target->m_format);
    if (target->m_levels <= 1 || target->m_dims[0] == block.x || target->m_dims[1] == block.y) {
        LogMsg(LOG_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --target->m_levels;
    target->m_dims[0] = std::max(1u, target->m_dims[0] / 2);
    target->m_dims[1] = std::max(1u, target->m_dims[1] / 2);
    if (target->m_bits) {
        const Coord2u d = {target->m_dims[0], target->m_dims[1]};
        target->m_bits  = ImgMemResize(target->m_bits, target->m_format, &d, target->m_levels);
    }
    if (invalidate)
        target->Invalidate();
}

void ProcessConvertAlpha(CIGrTexture2dData* target, u32 direction) {
    if (!CheckTarget(target) || !target->m_bits)
        return;
    if (!ImgUnpackFindUnpacker(target->m_format, direction)) {
        LogMsg(LOG_ERROR, "ProcessConvertAlpha(): No alpha conversion for format %u", target->m_format);
        return;
    }
    ImgUnpack(target->m_bits, target->m_format, target->m_dims, target->m_levels, direction);
    MarkAll(target);
    AddCost(1);
}

void TextureModRun(CIGrTextureMod* record) {
    CIGrTexture2dData* target = record->m_linkTarget.data;
    CIGrTexture2dData* source = record->m_linkSource.data;
    ASSERT(target->m_modHead == record);
    ASSERT(!source || source->m_modHead == record);
    switch (record->m_modType) {
    case MOD_ADJUST: {
        const auto& a = record->m_args.adjust;
        ProcessAdjust(target, a.brightness, a.contrast, a.hue, a.saturation, a.value);
        break;
    }
    case MOD_BLT: {
        const auto& a = record->m_args.blt;
        ProcessBlt(target, source, a.destPos, a.rect, a.level, a.flags);
        break;
    }
    case MOD_COPY: CopyFrom(target, source); break;
    case MOD_REMOVE_LEVEL: ProcessRemoveLevel(target, record->m_args.invalidate != 0); break;
    case MOD_CONVERT_ALPHA: ProcessConvertAlpha(target, record->m_args.direction); break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'm_modType'");
    }
}

// A copy record whose target is data: it may run before data is ready (it makes it ready).
bool IsCopyInto(const CIGrTextureMod* record, const CIGrTexture2dData* data) {
    return record->m_modType == MOD_COPY && record->m_linkTarget.data == data;
}

// The target of a change through a handle: its own data, modifiable, 2-D.
CIGrTexture2dData* ChangeTarget(HGrTexture texture) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    IGrTextureMakeUnique(texturePtr);
    CIGrTexture2dData* data = IGrTexture2dData(texturePtr);
    ASSERT(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    return data;
}

bool CanRunNow(const CIGrTexture2dData* data, bool budget) {
    return !data->m_modHead && data->m_ready && (!budget || BudgetLeft());
}

}  // namespace

// ---- Chains ------------------------------------------------------------------------------------

void IGrTextureProcessModifications(CIGrTexture2dData* data, bool blocking) {
    CIGrTextureMod* head = data->m_modHead;
    if (!head || data->m_modRunning)
        return;  // nothing to do, or an outer call on this data goes on with its chain
    if (!data->m_ready && !IsCopyInto(head, data))
        return;
    if (!blocking && !BudgetLeft())
        return;
    data->AddRef();
    data->m_modRunning = true;
    while (CIGrTextureMod* record = data->m_modHead) {
        if (!blocking && !BudgetLeft())
            break;
        CIGrTexture2dData* other =
            record->m_linkTarget.data == data ? record->m_linkSource.data : record->m_linkTarget.data;
        if (other && (other->m_modHead != record || (!other->m_ready && !IsCopyInto(record, other)))) {
            if (blocking && other->FinishRead())
                continue;
            break;  // the record waits for the other texture
        }
        if (other)
            other->AddRef();
        TextureModRun(record);
        Discard(record);
        if (other) {
            IGrTextureProcessModifications(other, blocking);
            other->Release();
        }
    }
    data->m_modRunning = false;
    data->Release();
}

void IGrTextureDiscardUnseenModifications(CIGrTexture2dData* data) {
    // From the tail: what nobody will see goes; a record that another texture still needs this
    // data's pixels for stops the walk, unless that texture is ownerless and it is its last record.
    while (CIGrTextureMod* record = data->m_modTail) {
        CIGrTexture2dData* target = record->m_linkTarget.data;
        if (target != data && (target->m_modTail != record || target->m_ownerCount))
            break;
        Discard(record);
    }
}

void IGrTextureDiscardModifications(CIGrTexture2dData* data) {
    while (CIGrTextureMod* record = data->m_modTail) {
        // A record that reads from data holds a reference to it: none can be left now.
        ASSERT(record->m_linkTarget.data == data);
        Discard(record);
    }
    PendingList().Unlink(data);
}

void IGrTextureProcessPendingModifications() {
    TList<CIGrTexture2dData>& list = PendingList();
    TList<CIGrTexture2dData>  stuck(LINK_OFFSET(CIGrTexture2dData, m_modLink));
    while (CIGrTexture2dData* data = list.Head()) {
        data->AddRef();
        IGrTextureProcessModifications(data, false);
        const bool done = !BudgetLeft();
        if (list.Head() == data)
            stuck.LinkTail(data);  // no progress: it waits for others this frame
        data->Release();
        if (done)
            break;
    }
    // The list's own order stays; what waited goes behind it, in its order.
    list.Splice(&stuck);
}

// ---- Copy on write -----------------------------------------------------------------------------

CIGrTextureData* CIGrTexture2dData::Clone(u32 flags) {
    ASSERT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE));
    auto* copy    = new CIGrTexture2dData(flags);
    copy->m_valid = m_valid;
    if (!m_modHead && m_ready)
        CopyFrom(copy, this);
    else
        Queue(MOD_COPY, copy, this);
    return copy;
}

void IGrTextureMakeUnique(CIGrTexture* texture) {
    CIGrTextureData* data = texture->m_data;
    if (data->Detach())
        return;
    CIGrTextureData* copy = data->Clone(data->GetFlags());
    data->RemoveOwner(texture);
    texture->m_data = copy;
    copy->AddOwner(texture, false);
    ++s_detachCount;
}

u32 IGrTextureGetDetachCount() {
    return s_detachCount;
}

// ---- Budget and frame --------------------------------------------------------------------------

void GrTextureSetFrameBudget(bool limited) {
    s_frameBudget = limited ? GR_TEXTURE_FRAME_BUDGET : NO_BUDGET;
}

void IGrTextureResetFrameCost() {
    s_frameCost = 0;
}

u32 IGrTextureGetFrameCost() {
    return s_frameCost;
}

// ---- Changes -----------------------------------------------------------------------------------

void GrTextureBlt(HGrTexture dest, const u32 destPos[2], HGrTexture source, const u32 sourceRect[4], u32 sourceLevel,
                  u32 bltFlags) {
    CIGrTexture* sourcePtr = IGrTextureFromHandle(source);
    ASSERT(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData* destData   = ChangeTarget(dest);
    CIGrTexture2dData* sourceData = IGrTexture2dData(sourcePtr);
    if (CanRunNow(destData, true) && CanRunNow(sourceData, false)) {
        ProcessBlt(destData, sourceData, destPos, sourceRect, sourceLevel, bltFlags);
        return;
    }
    auto& args = Queue(MOD_BLT, destData, sourceData)->m_args.blt;
    std::memcpy(args.destPos, destPos, sizeof(args.destPos));
    std::memcpy(args.rect, sourceRect, sizeof(args.rect));
    args.level = sourceLevel;
    args.flags = bltFlags;
}

void GrTextureCopy(HGrTexture dest, const u32 destPos[2], HGrTexture source, u32 bltFlags) {
    const u32 whole[4] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBlt(dest, destPos, source, whole, 0, bltFlags);
}

void GrTextureAdjust(HGrTexture texture, f32 brightness, f32 contrast, f32 hue, f32 saturation, f32 value) {
    CIGrTexture2dData* data = ChangeTarget(texture);
    if (CanRunNow(data, true)) {
        ProcessAdjust(data, brightness, contrast, hue, saturation, value);
        return;
    }
    Queue(MOD_ADJUST, data, nullptr)->m_args.adjust = {brightness, contrast, hue, saturation, value};
}

void GrTextureRemoveLevel(HGrTexture texture, bool invalidate) {
    CIGrTexture2dData* data = ChangeTarget(texture);
    if (CanRunNow(data, false)) {
        ProcessRemoveLevel(data, invalidate);
        return;
    }
    Queue(MOD_REMOVE_LEVEL, data, nullptr)->m_args.invalidate = invalidate;
}

void GrTextureConvertAlpha(HGrTexture texture, bool direction) {
    CIGrTexture2dData* data = ChangeTarget(texture);
    if (CanRunNow(data, true)) {
        ProcessConvertAlpha(data, direction);
        return;
    }
    Queue(MOD_CONVERT_ALPHA, data, nullptr)->m_args.direction = direction;
}

u8 GrTextureSampleAlpha(HGrTexture texture, const f32 uv[2], u32 level) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData* data = IGrTexture2dData(texturePtr);
    data->QueueReload();
    if (data->m_modHead || !data->m_ready) {
        data->FinishRead();
        data->Finish();
    }
    // A texture without pixels shows the transparent placeholder.
    if (!data->m_bits)
        return 0;
    void* bits    = nullptr;
    u32   format  = GR_FORMATS;
    u32   dims[2] = {};
    data->GetLevel(std::min(level, data->m_levels - 1), &bits, &format, dims);
    // Loaded textures take their format from the file: another format is refused, not asserted.
    if (format != GR_FORMAT_DXT5) {
        LogMsg(LOG_ERROR, "GrTextureSampleAlpha(): Texture format %u is not DXT5", format);
        return 0;
    }
    return (u8)ImgSampleAlpha(bits, format, dims, uv);
}
