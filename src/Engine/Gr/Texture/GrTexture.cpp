// Two-dimensional texture data, the texture objects behind the handles, and the creators.
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Keeps 2D texture data apart from the texture objects that own it, so several objects can share
// one set of pixels. Creators build the data, fill it through SetBits or SetDesc, wrap it in a
// texture object and usually hand out a handle. A back end asks for size, levels and format by id,
// and the answer starts a reload when pixels were discarded. Replaced content releases the id
// through Invalidate, while partial changes gather in one rectangle per texture until FlushDirty
// sends them. Owners and references are counted separately, because data can outlive its last
// owner.
std::atomic<u32> CIGrTexture2dData::s_textureCount{0};

namespace {

// Textures whose changed rectangles go to the back ends at the next flush, in the order marked.
TList<CIGrTexture2dData>& DirtyList() {
    // The list links through m_dirtyLink inside the data itself, so an entry must be unlinked
    // before its data is destroyed; the destructor does that.
    static TList<CIGrTexture2dData> list(LINK_OFFSET(CIGrTexture2dData, m_dirtyLink));
    return list;
}

// Data a back end described whose last reference went with the description's work; released at
// the end of the frame, once the back end is done with the id.
std::vector<CIGrTexture2dData*>& HeldList() {
    // Never destroyed: what is held at the program's end stays reachable.
    static auto* list = new std::vector<CIGrTexture2dData*>;
    return *list;
}

Coord2u TextureDims(const u32 dims[2]) {
    return Coord2u{dims[0], dims[1]};
}


// For textures with pixels only. Render targets skip the power-of-two rule and are checked in
// CreateTarget.
void CheckCreateArgs(u32 format, const u32 dims[2]) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
}

CIGrTexture* CreateFromBits(void* bits, u32 format, const u32 dims[2], u32 levels, u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT(bits);
    CheckCreateArgs(format, dims);
    ASSERT(levels);
    auto* data = new CIGrTexture2dData(flags);
    // The level count is passed twice, as levels provided and levels wanted. With
    // GR_TEXTURE_TRANSFER_OWNERSHIP the block is adopted or freed inside SetBits, so the caller
    // must not touch it afterwards.
    data->SetBits(bits, format, dims, levels, levels, (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0);
    // Without GR_TEXTURE_ENABLE_MODIFICATION the texture becomes the data's one read-only owner.
    return IGrTextureNew(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

// Render targets take any size of at least one pixel (they follow the back buffer); only textures
// with pixels need powers of two.
HGrTexture CreateTarget(const u32 dims[2], u32 format, u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(dims[0] && dims[1]);
    auto* data = new CIGrTexture2dData(flags);
    // SetDesc rather than SetBits: a target has a size and format but no pixels in m_bits.
    data->SetDesc(format, dims, 1);
    return IGrTextureMakeHandle(IGrTextureNew(data, false));
}

}  // namespace

// ---- Data --------------------------------------------------------------------------------------

u32 CIGrTexture2dData::NormaliseFlags(u32 flags) {
    // Ownership transfer concerns a single create call, so it is not kept as a property of the
    // data.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    // The order of these tests matters, as each may set a flag the next one reads: a cursor gets
    // GR_TEXTURE_NO_MIPS here and through it GR_TEXTURE_FULL_DETAIL.
    if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR))
        flags |= GR_TEXTURE_NO_MIPS;
    if (flags & GR_TEXTURE_NO_MIPS)
        flags |= GR_TEXTURE_FULL_DETAIL;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

// Returns true for bad dimensions. Each side must be a power of two of at least 4: 64 & 63 is 0
// and passes, 96 & 95 is 64 and fails. Zero is caught by the lower bound, since the bit test alone
// would let it through.
bool CIGrTexture2dData::CheckDimsError(const u32 dims[2]) {
    for (u32 axis = 0; axis < 2; ++axis)
        if (dims[axis] < 4 || (dims[axis] & (dims[axis] - 1)))
            return true;
    return false;
}

CIGrTexture2dData::CIGrTexture2dData(u32 flags) : m_flags(NormaliseFlags(flags)) {
    ++s_textureCount;
}

// Each owner holds one reference as well as one owner count. Data that cannot be modified accepts
// a new owner only while it has none; sharing is reserved for modifiable data.
void CIGrTextureData::AddOwner(CIGrTexture* texture, bool readOnly) {
    if (!(GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = texture;
    }
}

// Release comes last because it may destroy the data. LastOwnerGone therefore still runs on a live
// object, and nothing may touch members after the Release.
void CIGrTextureData::RemoveOwner(CIGrTexture* texture) {
    if (m_readOnlyTexture == texture)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    if (!--m_ownerCount)
        LastOwnerGone();
    Release();
}

// Fallback for data types without a copy of their own; reaching it is a program error.
CIGrTextureData* CIGrTextureData::Clone(u32) {
    ASSERT_MSG(false, "0");  // only modifiable data is ever copied
    return nullptr;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    // Outstanding modifications go first, while the pixels they may refer to still exist.
    IGrTextureDiscardModifications(this);
    GrImageFree(m_bits);
    delete m_file;
    ASSERT(s_textureCount);
    --s_textureCount;
    // A link left behind would make FlushDirty read freed memory.
    if (m_dirtyLink.IsLinked())
        DirtyList().Unlink(this);
}

void CIGrTexture2dData::LastOwnerGone() {
    IGrTextureDiscardUnseenModifications(this);
}

// Gives up the pixels in memory; QueueReload fetches them again when a back end or GetLevel next
// asks. The asserts exclude data whose pixels are needed here, as a blit source, or could differ
// from the file through modification.
void CIGrTexture2dData::DiscardBits() {
    ASSERT(!m_modHead);
    ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
    ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
    // Only pixels that can be read again from their file are given up. A texture whose file was
    // missing or unusable keeps its placeholder: nothing could bring it back.
    if (!m_file || !m_valid)
        return;
    GrImageFree(m_bits);
    m_bits = nullptr;
}

// The read has to complete before the modifications, which work on the loaded pixels.
void CIGrTexture2dData::Finish() {
    if (!m_ready)
        FinishRead();
    IGrTextureProcessModifications(this, true);
}

// Returns true only when a read was in progress and has been completed by a blocking load; a file
// that is not being read is left alone.
bool CIGrTexture2dData::FinishRead() {
    if (!m_file || !m_file->IsReading())
        return false;
    m_file->Load(true, nullptr);
    return true;
}

void CIGrTexture2dData::GetDesc(u32 dims[2], u32* levels, u32* flags) {
    if (m_modHead || !m_ready) {
        // Data nobody owns any more may live only for a waiting change that reads it, which the
        // work below finishes; the back end goes on asking about the id after this call, so the
        // last reference is kept until the end of the frame.
        AddRef();
        // May drop other references to this data, which is why the AddRef above must precede it.
        FinishRead();
        IGrTextureProcessModifications(this, true);
        // A count of 1 means only the reference taken above is left. It then moves to the held
        // list instead of being released, and ReleaseHeld gives it back.
        if (RefCount() > 1)
            Release();
        else
            HeldList().push_back(this);
    }
    // The back end now receives the current description, so the next Invalidate has to release the
    // id again and MarkDirty starts recording rectangles.
    m_stale = false;
    QueueReload();
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        dims[0] = m_dims[0];
        dims[1] = m_dims[1];
        *levels = m_levels;
    } else {
        // Without pixels the texture is described as a single 4x4 level. GetFormat tests the same
        // condition and answers DXT1, so both must change together.
        dims[0] = dims[1] = 4;
        *levels = 1;
    }
    *flags = m_flags;
}

u32 CIGrTexture2dData::GetFormat() {
    QueueReload();
    return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : GR_FORMAT_DXT1;
}

// Returns false and leaves *count untouched for a valid cursor of the wrong size. SetBits and
// SetDesc refuse such cursors beforehand, so their calls always receive a count.
bool CIGrTexture2dData::LevelRule(u32 levels, u32* count) const {
    if ((m_flags & GR_TEXTURE_CURSOR) && m_valid && (m_dims[0] != GR_TEXTURE_CURSOR_SIZE || m_dims[1] != GR_TEXTURE_CURSOR_SIZE))
        return false;
    *count = LevelCount(m_dims, levels);
    return true;
}

// A forced count wins over GR_TEXTURE_NO_MIPS. Otherwise the requested number is ignored and the
// result is 1 or the full chain; 0 never counts as forced.
u32 CIGrTexture2dData::LevelCount(const u32 dims[2], u32 levels) const {
    const u32 full = GrImageCalcLevelCount(dims);
    if (levels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS)) {
        ASSERT(levels <= full);
        return levels;
    }
    return (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : full;
}

// Returns true when the caller handed over a block that was freed here rather than adopted, so its
// pointer is dead. When the block is adopted, m_bits is that same block. Without takeOwnership the
// levels are only copied and stay the caller's.
bool CIGrTexture2dData::SetBits(void* levelBits, u32 format, const u32 dims[2], u32 provided, u32 levels,
                                bool takeOwnership) {
    // Old pixels must be gone already, since m_bits is overwritten without being freed.
    ASSERT(!m_bits);
    // The placeholder of an unusable file stands in at its own size, for cursors too: a cursor
    // left without pixels would never be ready, and every change reading from it would wait.
    if ((m_flags & GR_TEXTURE_CURSOR) && m_valid &&
        (dims[0] != GR_TEXTURE_CURSOR_SIZE || dims[1] != GR_TEXTURE_CURSOR_SIZE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_TEXTURE_CURSOR_SIZE, GR_TEXTURE_CURSOR_SIZE);
        // The caller handed the block over; it must not outlive the refusal.
        if (takeOwnership)
            GrImageFree(levelBits);
        return takeOwnership && levelBits;
    }
    m_dims[0] = dims[0];
    m_dims[1] = dims[1];
    u32 count = 0;
    LevelRule(levels, &count);
    m_format = format;
    m_levels = count;

    const Coord2u d       = TextureDims(dims);
    bool          adopted = false;
    // The block can be kept without copying only if it passes this check for the final level
    // count; otherwise its levels are copied below and the block is freed.
    if (levelBits && takeOwnership)
        adopted = ImgMemCheck((void**)levelBits, format, &d, count, false);
    if (adopted) {
        m_bits = (void**)levelBits;
    } else if (levelBits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits            = (void**)GrImageAlloc(format, dims, count, nullptr);
        // Copies no more than both sides hold. With 1 level provided and a count of 5, one is
        // copied and the other four are generated below; with 8 provided and a count of 1, only
        // the first is used.
        const u32 copies  = std::min(count, provided);
        void**    source  = (void**)levelBits;
        for (u32 level = 0; level < copies; ++level)
            std::memcpy(m_bits[level], source[level], ImgCalcFormatLevelSize(format, &d, level));
    }
    if (levelBits && takeOwnership && !adopted)
        GrImageFree(levelBits);
    if (m_bits && provided && provided < count)
        GrImageGenerateMips(m_bits, nullptr, format, dims, provided, count, 1.0f);
    // Set before the modifications are processed, so that they find this data ready.
    m_ready = true;
    Invalidate();
    IGrTextureProcessModifications(this, false);
    return takeOwnership && levelBits && !adopted;
}

// Describes data without supplying pixels, for render targets and empty textures. A cursor of the
// wrong size is logged and stays without a description, not ready.
void CIGrTexture2dData::SetDesc(u32 format, const u32 dims[2], u32 levels) {
    ASSERT(!m_bits);
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims[0] != GR_TEXTURE_CURSOR_SIZE || dims[1] != GR_TEXTURE_CURSOR_SIZE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_TEXTURE_CURSOR_SIZE, GR_TEXTURE_CURSOR_SIZE);
        return;
    }
    m_dims[0] = dims[0];
    m_dims[1] = dims[1];
    LevelRule(levels, &m_levels);
    m_format = format;
    m_ready  = true;
    Invalidate();
}

// Changes only size and format; m_levels and m_bits stay as they are, which suits render targets.
// Releasing the id makes the back end drop what it built for the old size.
void CIGrTexture2dData::Resize(const u32 dims[2], u32 format) {
    m_dims[0] = dims[0];
    m_dims[1] = dims[1];
    m_format  = format;
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

// Lends out a pointer into m_bits that is good only while the pixels stay. Without pixels it
// queues a reload and reports null bits with GR_FORMATS, which is no real format, so callers must
// test for it.
void CIGrTexture2dData::GetLevel(u32 level, void** bits, u32* format, u32 dims[2]) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    if (!m_bits) {
        QueueReload();
        *bits    = nullptr;
        *format  = GR_FORMATS;
        dims[0]  = dims[1] = std::max(1u, 4u >> std::min(level, 31u));
        return;
    }
    ASSERT(level < m_levels);
    *bits   = m_bits[level];
    *format = m_format;
    // The shorter side reaches zero first: 256x64 at level 7 shifts to 2x0 and is reported as 2x1.
    dims[0] = std::max(1u, m_dims[0] >> level);
    dims[1] = std::max(1u, m_dims[1] >> level);
}

void CIGrTexture2dData::Reload(bool blocking) {
    ASSERT(m_file);
    m_ready = false;
    m_file->Reload(blocking);
}

// Cheap to call on every query: it acts only when discarded pixels can come back from a usable
// file and no request is pending yet.
void CIGrTexture2dData::QueueReload() {
    if (!m_bits && m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file && !m_file->IsPending())
        Reload(false);
}

void CIGrTexture2dData::FailFile() {
    // Must precede SetBits, which would otherwise refuse the 4x4 block for a cursor. It also stops
    // QueueReload and DiscardBits from treating the file as a source of pixels.
    m_valid               = false;
    const void* level[1]  = {IGR_TEXTURE_PLACEHOLDER_BLOCK};
    const u32   dims[2]   = {4, 4};
    SetBits((void*)level, GR_FORMAT_DXT1, dims, 1, 0, false);
}

// Cuts the data's tie to its file so that a sole owner can go its own way. Returns false, changing
// nothing, while more than one owner shares it.
bool CIGrTexture2dData::Detach() {
    if (m_ownerCount > 1)
        return false;
    if (!m_file)
        return true;
    if (m_file->IsPending() || m_file->IsReading()) {
        m_file->LeaveCache();  // still to be read for this data, but no longer found by name
    } else {
        delete m_file;
        m_file = nullptr;
    }
    return true;
}

// Announces that the whole content changed. Further calls do nothing until GetDesc clears m_stale,
// and a waiting rectangle is dropped because the full texture will be fetched anyway.
void CIGrTexture2dData::Invalidate() {
    if (m_stale)
        return;
    m_stale = true;
    if (m_dirtyLink.IsLinked())
        DirtyList().Unlink(this);
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

// Grows one bounding rectangle, given as minimum x and y, then maximum x and y. {0, 0, 8, 8}
// followed by {16, 4, 32, 12} becomes {0, 0, 32, 12}, which also covers unchanged pixels between
// them. Stale data needs none, as it is fetched whole.
void CIGrTexture2dData::MarkDirty(const u32 rect[4]) {
    if (m_stale)
        return;
    if (!m_dirtyLink.IsLinked()) {
        std::memcpy(m_dirtyRect, rect, sizeof(m_dirtyRect));
        DirtyList().LinkTail(this);
        return;
    }
    m_dirtyRect[0] = std::min(m_dirtyRect[0], rect[0]);
    m_dirtyRect[1] = std::min(m_dirtyRect[1], rect[1]);
    m_dirtyRect[2] = std::max(m_dirtyRect[2], rect[2]);
    m_dirtyRect[3] = std::max(m_dirtyRect[3], rect[3]);
}

void CIGrTexture2dData::ReleaseHeld() {
    std::vector<CIGrTexture2dData*> held;
    // Swapping first keeps the loop on a private list, so data held during a Release waits for the
    // next call.
    held.swap(HeldList());
    for (CIGrTexture2dData* data : held)
        data->Release();
}

void CIGrTexture2dData::FlushDirty() {
    TList<CIGrTexture2dData>& list = DirtyList();
    while (CIGrTexture2dData* data = list.Head()) {
        // Unlinked before sending, so a change marked during the send starts a new rectangle
        // instead of being lost.
        list.Unlink(data);
        GrIdSendTextureCreate(data->m_id, data->m_dirtyRect);
    }
}

// ---- Texture objects ---------------------------------------------------------------------------

CIGrTexture::CIGrTexture(CIGrTextureData* data, bool readOnly) : m_data(data) {
    ASSERT(data);
    data->AddOwner(this, readOnly);
}

CIGrTexture::~CIGrTexture() {
    // Runs while m_data is still owned, so the callback can still query the texture.
    if (m_releaseCallback)
        m_releaseCallback(this, m_releaseCallbackData);
    m_data->RemoveOwner(this);
}

CIGrTexture* IGrTextureNew(CIGrTextureData* data, bool readOnly) {
    return new CIGrTexture(data, readOnly);
}

// The assert is what justifies the static_cast; call it only for textures of type DDI_TEXTURE_2D.
CIGrTexture2dData* IGrTexture2dData(const CIGrTexture* texture) {
    CIGrTextureData* data = texture->m_data;
    ASSERT(data->GetType() == DDI_TEXTURE_2D);
    return static_cast<CIGrTexture2dData*>(data);
}

// ---- Handles -----------------------------------------------------------------------------------

HGrTexture GrTextureCreate(void* levelBits, u32 format, const u32 dims[2], u32 levels, u32 flags) {
    return IGrTextureMakeHandle(CreateFromBits(levelBits, format, dims, levels, flags));
}

CIGrTexture* IGrTextureCreate(void* levelBits, u32 format, const u32 dims[2], u32 levels, u32 flags) {
    CIGrTexture* texture = CreateFromBits(levelBits, format, dims, levels, flags);
    // This reference belongs to the caller, who gives it back with IGrTextureRelease.
    texture->AddRef();
    return texture;
}

HGrTexture GrTextureCreateEmpty(u32 format, const u32 dims[2], u32 levels, u32 flags) {
    ASSERT(PropIsInteractive());
    CheckCreateArgs(format, dims);
    // An explicit count without GR_TEXTURE_FORCE_MIP_LEVELS would be ignored by LevelCount.
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    auto* data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    data->SetDesc(format, dims, levels);
    return IGrTextureMakeHandle(IGrTextureNew(data, false));
}

HGrTexture GrTextureCreateRenderTarget(const u32 dims[2], bool alpha) {
    return CreateTarget(dims, alpha ? GR_FORMAT_A8R8G8B8 : GR_FORMAT_X8R8G8B8,
                        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL);
}

HGrTexture GrTextureCreateRenderTargetEx(const u32 dims[2], u32 format, bool highPriority) {
    return CreateTarget(dims, format,
                        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL |
                            (highPriority ? GR_TEXTURE_HIGH_PRIORITY : 0));
}

void GrTextureResizeRenderTarget(HGrTexture texture, const u32 dims[2], u32 format) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData* data = IGrTexture2dData(texturePtr);
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    data->Resize(dims, format);
}

// Modifiable data gets a second texture object as another owner of the same data. Other data
// allows a single owner, so the new handle refers to the existing object.
HGrTexture GrTextureDuplicate(HGrTexture texture) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    if (texturePtr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        return IGrTextureMakeHandle(IGrTextureNew(texturePtr->m_data, false));
    return IGrTextureMakeHandle(texturePtr);
}

// ---- Objects -----------------------------------------------------------------------------------

CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    auto* texturePtr = static_cast<CIGrTexture*>(HandleGetObject(texture, GR_HANDLE_KEY_TEXTURE));
    ASSERT(texturePtr);
    return texturePtr;
}

void IGrTextureAddRef(CIGrTexture* texture) {
    texture->AddRef();
}

void IGrTextureRelease(CIGrTexture* texture) {
    texture->Release();
}

// The id belongs to the data, so textures sharing data report the same id.
u32 IGrTextureGetId(const CIGrTexture* texture) {
    return texture->m_data->m_id;
}

u32 IGrTextureGetType(const CIGrTexture* texture) {
    return texture->m_data->GetType();
}

bool IGrTextureIsReady(const CIGrTexture* texture) {
    return texture->m_data->IsReady();
}

void IGrTextureFinish(CIGrTexture* texture) {
    texture->m_data->Finish();
}

// There is one slot per texture: a second call replaces the first callback, and null removes it.
void IGrTextureSetReleaseCallback(CIGrTexture* texture, GrTextureReleaseCallback callback, void* data) {
    texture->m_releaseCallback     = callback;
    texture->m_releaseCallbackData = data;
}

void IGrTextureFlushDirty() {
    CIGrTexture2dData::FlushDirty();
}

u32 IGrTextureGetLiveCount() {
    return CIGrTexture2dData::LiveCount();
}
