// The texture module's objects: the data object that holds the pixels and the texture object
// behind a handle. Several texture objects may share one modifiable data object.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <atomic>

class CIGrTextureFile;

// One transparent 4 x 4 DXT1 block: both end colours white, every index 3 (transparent black in
// the three-colour mode). What a texture without pixels shows.
alignas(8) inline constexpr u8 IGR_TEXTURE_PLACEHOLDER_BLOCK[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
class CIGrTextureMod;

// What every kind of texture data offers its owners and the callbacks.
class CIGrTextureData : public CIGrIdObject {
public:
    CIGrTextureData() : CIGrIdObject(DDI_ID_TEXTURE) {}

    // Owners are the texture objects that share the data; only modifiable data has more than
    // one. The read-only owner is the texture that hands the data out unchanged.
    void AddOwner(CIGrTexture* texture, bool readOnly);
    void RemoveOwner(CIGrTexture* texture);
    virtual void DiscardBits()                                              = 0;
    virtual void Finish()                                                   = 0;
    virtual void GetDesc(u32 dims[2], u32* levels, u32* flags)              = 0;
    virtual u32  GetFlags() const                                           = 0;
    virtual u32  GetFormat()                                                = 0;
    virtual u32  GetType() const                                            = 0;
    virtual bool IsReady() const                                            = 0;
    // A new data object with these flags and a copy of the pixels (queued while this one is
    // still waiting for its own); only modifiable kinds implement it.
    virtual CIGrTextureData* Clone(u32 flags);
    // Ties the data to the one texture that is about to change it; false when the texture must
    // get its own copy instead.
    virtual bool Detach() { return false; }

    u32          m_ownerCount      = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;

protected:
    virtual void LastOwnerGone() {}  // the last owner went; the data may live on in a back end
};

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(u32 flags);  // normalises the flags
    ~CIGrTexture2dData() override;

    static u32  NormaliseFlags(u32 flags);
    static bool CheckDimsError(const u32 dims[2]);  // a dimension below 4 or not a power of two

    void DiscardBits() override;
    void Finish() override;
    void GetDesc(u32 dims[2], u32* levels, u32* flags) override;
    u32  GetFlags() const override { return m_flags; }
    u32  GetFormat() override;
    u32  GetType() const override { return DDI_TEXTURE_2D; }
    bool IsReady() const override { return m_ready && !m_modHead; }
    CIGrTextureData* Clone(u32 flags) override;

    // Gives the texture its pixels; true when takeOwnership was set and the block was copied
    // rather than adopted.
    bool SetBits(void* levelBits, u32 format, const u32 dims[2], u32 provided, u32 levels, bool takeOwnership);
    // Format, size and level count without pixels (empty textures and render targets).
    void SetDesc(u32 format, const u32 dims[2], u32 levels);
    void Resize(const u32 dims[2], u32 format);  // render targets
    // The pixels of a level; without pixels bits null, GR_FORMATS and max(1, 4 >> level) each way.
    void GetLevel(u32 level, void** bits, u32* format, u32 dims[2]);
    void Invalidate();
    void MarkDirty(const u32 rect[4]);
    // The level count that giving pixels of these dims would settle on.
    u32  LevelCount(const u32 dims[2], u32 levels) const;

    // Files: reading discarded pixels again (asserts "m_file"), queueing that when a back end
    // needs pixels that were discarded, the placeholder of an unusable file, and letting go of
    // the file before the data is changed (false while another owner shares it).
    void Reload(bool blocking);
    void QueueReload();
    void FailFile();
    bool Detach() override;
    bool HasBits() const { return m_bits != nullptr; }
    bool IsStale() const { return m_stale; }
    bool IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }
    // Loads the file now when a read of it is in flight; false when there was none.
    bool FinishRead();
    bool IsDirty() const { return m_dirtyLink.IsLinked(); }
    u32  OwnerCount() const { return m_ownerCount; }
    u32  Levels() const { return m_levels; }

    static void FlushDirty();
    // Lets go of the data a back end's description kept alive (end of frame).
    static void ReleaseHeld();
    static u32  LiveCount() { return s_textureCount; }

    void**       m_bits = nullptr;
    u32          m_dims[2]{};
    u32          m_dirtyRect[4]{};
    u32          m_flags;
    u32          m_format           = GR_FORMATS;
    u32          m_levels           = 0;
    CIGrTextureFile* m_file         = nullptr;
    bool         m_ready            = false;
    bool         m_stale            = false;
    bool         m_valid            = true;
    TLink<CIGrTexture2dData> m_dirtyLink;
    // The chain of modification records this data takes part in, as target or as source, in the
    // order queued, and the link in the list of data objects with such records.
    CIGrTextureMod*          m_modHead = nullptr;
    CIGrTextureMod*          m_modTail = nullptr;
    TLink<CIGrTexture2dData> m_modLink;
    bool                     m_modRunning = false;  // ProcessModifications is working on the chain

protected:
    void LastOwnerGone() override;  // drops the modifications nobody will see

private:
    bool LevelRule(u32 levels, u32* count) const;  // steps 2 and 4 of giving pixels: false for a bad cursor

    static std::atomic<u32> s_textureCount;  // textures are made on the map loader's threads too
};

class CIGrTexture : public CRefObject {
public:
    CIGrTexture(CIGrTextureData* data, bool readOnly);
    ~CIGrTexture() override;

    CIGrTextureData*         m_data;
    GrTextureReleaseCallback m_releaseCallback     = nullptr;
    void*                    m_releaseCallbackData = nullptr;
};

CIGrTexture* IGrTextureNew(CIGrTextureData* data, bool readOnly);
// A new handle of type "HGrTexture" on the texture (one reference of its own).
inline HGrTexture IGrTextureMakeHandle(CIGrTexture* texture) {
    return (HGrTexture)HandleCreate(texture, "HGrTexture", GR_HANDLE_KEY_TEXTURE, nullptr, nullptr);
}

// Modification chains (GrTextureMod.cpp).
// Works off the chain in order; without blocking it stops at the frame budget. A record waits
// until it heads the chains of both its participants and they are ready.
void IGrTextureProcessModifications(CIGrTexture2dData* data, bool blocking);
// The last owner is gone: drops the records whose results nobody can see any more, from the tail.
void IGrTextureDiscardUnseenModifications(CIGrTexture2dData* data);
// The data is being destroyed: drops every record still in its chain.
void IGrTextureDiscardModifications(CIGrTexture2dData* data);
// The pending modifications of every texture within the frame budget (end of frame).
void IGrTextureProcessPendingModifications();
// The 2-D data of a texture; asserts "data->GetType() == DDI_TEXTURE_2D".
CIGrTexture2dData* IGrTexture2dData(const CIGrTexture* texture);
