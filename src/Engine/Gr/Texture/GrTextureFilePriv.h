// Texture files: one record per file name and mip setting, found again through a name cache,
// read by the file manager in the background and decoded by a per-frame loader. The 2-D textures
// and the cube textures each have a cache of their own; a kind tells the records how to decode
// and hand over the pixels of their textures.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

// What one kind of texture does with its files.
struct IGrTextureFileKind {
    // Messages, each with the file's name (or the "%#08x" of its archive file id).
    const char16_t* notFound;
    const char16_t* unrecognized;
    const char16_t* tooSmall;
    const char16_t* notPowerOfTwo;
    const char16_t* tooLarge;  // building the levels the file lacks would pass the image budget
    // Decodes file data into a block of the kind; false when no reader accepts it.
    bool (*decode)(u32 bytes, const void* data, void** bits, u32* format, u32 dims[2], u32* levels);
    void (*freeBits)(void* bits);
    // The level count the data settles on for pixels of dims with `levels` levels (1 up to the
    // full chain).
    u32 (*levelsKept)(const CIGrTextureData* data, const u32 dims[2], u32 levels);
    // Hands a decoded block of `levels` filled levels to the data, which takes it over.
    void (*setBits)(CIGrTextureData* data, void* bits, u32 format, const u32 dims[2], u32 levels);
    // The file is unusable: the data is marked invalid and shows the transparent placeholder.
    void (*fail)(CIGrTextureData* data);
};

class CIGrTextureFileCache;

class CIGrTextureFile {
public:
    // Copies the name; the record is in neither the name cache nor the pending list yet.
    CIGrTextureFile(CIGrTextureFileCache* cache, const char16_t* name, u32 mipKey, CIGrTextureData* data);
    virtual ~CIGrTextureFile();  // closes a read in flight, leaves the cache and the pending list
    CIGrTextureFile(const CIGrTextureFile&)            = delete;
    CIGrTextureFile& operator=(const CIGrTextureFile&) = delete;

    // One loading step: opens the file, or (blocking, or once the read is complete) decodes it
    // and gives the data its pixels. False only when a loose file cannot be opened (reported and
    // the placeholder set); a missing archive file stays pending without a message.
    bool Load(bool blocking, u32* bytesRead);
    // Pending again, at the tail; blocking loads at once when a read is in flight.
    void Reload(bool blocking);
    void LeaveCache();  // the data keeps its record but the name no longer finds it
    void LeavePending();

    bool IsPending() const { return m_pendingLink.IsLinked(); }
    bool IsReading() const { return m_hFile != nullptr; }
    bool IsCached() const { return m_hashLink.IsLinked(); }

    char16_t*                   m_name;
    u32                         m_mipKey;
    u32                         m_lastVisit;
    CIGrTextureData*            m_data;  // not counted: the data owns the record
    HFile                       m_hFile = nullptr;
    CIGrTextureFileCache*       m_cache;
    THashLink<CIGrTextureFile>  m_hashLink;
    TLink<CIGrTextureFile>      m_pendingLink;

private:
    void Fail(const char16_t* message);
};

// A name cache with its pending-load list and frame stamp.
class CIGrTextureFileCache {
public:
    explicit CIGrTextureFileCache(const IGrTextureFileKind* kind);

    static u32       MipKey(u32 flags) { return (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1; }
    CIGrTextureFile* Find(const char16_t* name, u32 mipKey) const;
    // A new record for a new data object: cached and appended to the pending list.
    CIGrTextureFile* Add(const char16_t* name, u32 mipKey, CIGrTextureData* data);
    // The background loader of one frame: advances the stamp, visits the due records oldest
    // first and stops once the frame has decoded more than IGR_TEXTURE_FRAME_BYTES.
    void EndFrame();

    const IGrTextureFileKind*   m_kind;
    THash<CIGrTextureFile>      m_hash;
    TList<CIGrTextureFile>      m_pending;
    u32                         m_frameStamp = 0;
};

constexpr u32 IGR_TEXTURE_FRAME_BYTES   = 0xFFFF;  // file bytes decoded in a frame before the loader stops
constexpr u32 IGR_TEXTURE_VISIT_FRAMES  = 10;      // frames between two looks at one pending record

CIGrTextureFileCache& IGrTextureFiles2d();
CIGrTextureFileCache& IGrTextureFilesCube();
