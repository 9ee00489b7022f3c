// Tabard pictures and their cache.
#include "Ui/UiTabard.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdMgr.h"
#include "Composite/Composite.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cstring>

namespace {

// Both material calls in BuildMaterial get these flags, so the plain fallback is made under the
// same flags as the overlay pass it replaces.
constexpr u32 MATERIAL_FLAGS = 0x20003E0;
constexpr u32 LAYER_WORD     = 0x800;

// Two indexes over the same entries: m_table finds one by its key, m_idMgr by its id. An entry
// enters both in UiTabardAcquire and leaves both in its last UiTabardRelease, so the two must
// change together.
class TabardCache {
public:
    TabardCache() : m_table(LINK_OFFSET(UiTabardEntry, m_link), 8) {
        m_idMgr.m_refArray.Add(nullptr);  // id 0 means no tabard
    }
    ~TabardCache() {
        // Entries outlive their controls only at the process's end, when the graphics core is
        // gone: their materials are left to it.
        while (UiTabardEntry* entry = m_table.Head()) {
            // Unlinking moves the table's head on, which is what ends the loop, and it must come
            // before the delete because the link lives inside the entry.
            m_table.Unlink(entry);
            delete entry;
        }
    }

    THash<UiTabardEntry, THashKeyVal<UiTabardKey>> m_table;
    IdMgr<UiTabardEntry>                            m_idMgr;
};

TabardCache& Cache() {
    // Built at the first call, so it does not depend on the order in which other statics are
    // constructed.
    static TabardCache s_cache;
    return s_cache;
}

// Composes the cape, adds the overlay texture if the key asks for it, and returns one material
// handle that the caller owns. The overlay is first tried as one pass of two stages; if that
// fails, the same textures go into a layered material.
HGrMaterial BuildMaterial(const UiTabardKey& key) {
    const bool highRes = !(key.flags & UI_TABARD_LOW_RES);
    HGrTexture cape    = CompositeCreateCapeTexture(highRes);
    CompositeDrawCape(cape, highRes, (key.flags & UI_TABARD_NO_GUILD) ? nullptr : &key.tabard, key.teamColorId);
    GrTextureConvertAlpha(cape, true);
    HGrTexture  textures[2] = {cape, nullptr};
    const u32   layerWords[2] = {LAYER_WORD, LAYER_WORD};
    u32         layers   = 1;
    HGrMaterial material = nullptr;
    if (key.flags & UI_TABARD_OVERLAY) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(UI_TABARD_ART_OVERLAY, path);
        textures[1]           = GrTextureLoad(path, 16);
        layers                = 2;
        const u32 bufferOp    = 7, stageCount = 2;
        const u32 stageArgs[2] = {3, 3}, ops[2] = {0, 13};
        material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageArgs, textures, ops, ops, layerWords,
                                          nullptr, nullptr, MATERIAL_FLAGS, 0);
        // Only an existing device can refuse the pass; without one the pass material is kept
        // untested.
        if (material && GrDeviceExists() && !GrDevicePrepareMaterial(nullptr, material)) {
            HandleClose(material);  // the device refuses the pass: the plain layers instead
            material = nullptr;
        }
    }
    // Reached in two cases: a key without the overlay, where layers is 1 and only the first
    // texture and op count, and an overlay whose pass failed, where layers is still 2.
    if (!material) {
        const u32 ops[2] = {7, 13};
        material = GrMaterialCreate(layers, textures, ops, layerWords, nullptr, nullptr, MATERIAL_FLAGS, 0);
    }
    for (HGrTexture texture : textures)
        if (texture)
            HandleClose(texture);
    ASSERT_MSG(material, "material");
    return material;
}

// Each control holds at most one cache reference, through m_tabardId. Every change of tabard goes
// through SetTabard, which keeps acquire and release paired.
class CTabard : public UiCtlClass<CTabard> {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* p1, void*, u32* result) {
        *result = 0;
        if (hdr->msgId == TABARD_MSG_SET) {
            const auto* set = (const UiTabardSet*)p1;
            Ptr(hdr)->SetTabard(set->teamColorId, set->tabard);
            return true;
        }
        if (hdr->msgId == UI_MSG_GUILD_NOTICE) {
            Ptr(hdr)->ShowOwnGuild();
            return true;
        }
        return false;
    }
    void OnFrameCreate(void** createParam) override {
        // With the own-guild style the create parameter is ignored. Otherwise a null parameter
        // leaves the control empty until TABARD_MSG_SET arrives.
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameRegisterMessage(m_frameId, UI_MSG_GUILD_NOTICE);
            // The notice only reports later changes, so a tabard that is already known has to be
            // shown here.
            ShowOwnGuild();
        } else if (const auto* set = (const UiTabardSet*)*createParam) {
            SetTabard(set->teamColorId, set->tabard);
        }
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    }
    void OnFrameDestroy() override {
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
        m_tabardId = 0;
    }
    void OnFrameContentUpdate(const FrameMsgContentUpdate* msg) override {
        // Layer 5 is bit 0x20 of dirtyLayers; when it is clear, the quad added earlier is left
        // alone.
        if (!m_tabardId || !(msg->dirtyLayers & (1u << UI_TABARD_LAYER)))
            return;
        const float4 rect = UiTabardPictureRect(msg->width, msg->height);
        HGrMaterial  material = UiTabardGetMaterial(m_tabardId);
        const float2 texSize{1, 1}, texPos{0, 0};
        HGrModel     model = nullptr;
        FrameContentAddQuad(m_frameId, &rect, material, &texSize, &texPos, UI_TABARD_LAYER, &model);
        HandleClose(material);
        if (model) {
            // A quarter turn of the texture: the cape's picture lies on its side.
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            // Taken as rows over a column, these turn (u, v) into (-v, u): (1, 0) goes to (0, 1).
            const float row0[4] = {0, -1, 0, 0}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
            GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
            GrModelSetTexTransform(model, 0);
            // Undoes the push, so the turn does not reach whatever uses the texture transform
            // next.
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
            HandleClose(model);
        }
    }
    void OnFrameMeasure(FrameMsgMeasure* msg) override {
        if (msg->size)
            *msg->size = UiTabardMeasure(msg->availableWidth, msg->availableHeight);
    }

    u32 m_tabardId = 0;

private:
    void ShowOwnGuild() {
        // With no guild tabard to be had, the control keeps what it shows.
        if (const GuildTabard* own = GuildCliGetGuildTabard(0))
            SetTabard(0, own);
    }
    void SetTabard(u32 teamColorId, const GuildTabard* tabard) {
        // Zeroed first, so controls with a null tabard and the same team colour and styles build
        // equal keys and share one entry.
        UiTabardKey key{};
        key.teamColorId = teamColorId;
        if (tabard)
            key.tabard = *tabard;
        else
            key.flags |= UI_TABARD_NO_GUILD;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OVERLAY))
            key.flags |= UI_TABARD_OVERLAY;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_LOW_RES))
            key.flags |= UI_TABARD_LOW_RES;
        // The new tabard is held before the old one goes, so the same tabard keeps its material.
        const u32 id = UiTabardAcquire(&key);
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
        m_tabardId = id;
        FrameContentInvalidate(m_frameId);
    }
};

}  // namespace

// A new entry starts with no references and the common increment below makes it 1. A second
// control with the same key gets the same id and a count of 2. No material is built here.
u32 UiTabardAcquire(const UiTabardKey* key) {
    TabardCache& cache = Cache();
    UiTabardEntry* entry = cache.m_table.Find(*key);
    if (!entry) {
        entry = new UiTabardEntry;
        entry->SetKey(*key);
        cache.m_table.Add(entry, THashKeyVal<UiTabardKey>::Hash(*key));
        entry->m_tabardId = cache.m_idMgr.New(entry);
    }
    ++entry->m_refCount;
    return entry->m_tabardId;
}

void UiTabardRelease(u32 tabardId) {
    TabardCache&   cache = Cache();
    UiTabardEntry* entry = UiTabardGet(tabardId);
    ASSERT_MSG(entry->m_refCount, "m_refCount");
    if (--entry->m_refCount)
        return;
    // The id and the table link both go before the delete, so neither index can lead to a freed
    // entry. The material is null if the tabard was not drawn.
    cache.m_idMgr.Delete(tabardId);
    if (entry->m_material)
        HandleClose(entry->m_material);
    cache.m_table.Unlink(entry);
    delete entry;
}

UiTabardEntry* UiTabardGet(u32 tabardId) {
    UiTabardEntry* entry = Cache().m_idMgr.Validate(tabardId);
    ASSERT_MSG(entry, "m_idMgr.Validate(tabardId)");
    return entry;
}

u32 UiTabardGetCount() {
    return Cache().m_table.Count();
}

HGrMaterial UiTabardGetMaterial(u32 tabardId) {
    ASSERT_MSG(tabardId, "m_tabardId");
    UiTabardEntry* entry = UiTabardGet(tabardId);
    if (!entry->m_material)
        entry->m_material = BuildMaterial(entry->GetKey());
    // The cache keeps its own handle and gives out a duplicate, so a caller closing its handle
    // leaves the cached one open.
    return (HGrMaterial)HandleDuplicate(entry->m_material);
}

// s and t are the shares of the width and height used. For 100 x 100, r is 1, s 0.5 and t 1,
// giving {25, 0, 75, 100}; for 40 x 100, r is 0.4 and t 0.8, giving {0, 10, 40, 90}. A height of 0
// gives an empty rectangle, not a division by zero.
float4 UiTabardPictureRect(float w, float h) {
    const float r = h > 0 ? w / h : 0;
    float       s = 1, t = 2 * r;
    if (r > 0.5f)
        s = 0.5f / r, t = 1;
    const float x = w / 2 * (1 - s), y = h / 2 * (1 - t);
    return {x, y, x + s * w, y + t * h};
}

// At most 64 x 128, shrunk at 1 : 2 to fit. For 100 x 100, the width starts at 64 and the height
// at 128; the height is too large, so the result is 50 x 100.
float2 UiTabardMeasure(float availableWidth, float availableHeight) {
    float width = std::min(availableWidth, 64.0f), height = 2 * width;
    if (availableHeight < height) {
        width  = availableHeight / height * width;
        height = availableHeight;
    }
    return {width, height};
}

u32 UiTabardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CTabard::FrameProc(hdr, p1, p2);
}
