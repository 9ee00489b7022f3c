// The data object of a cube texture.
#pragma once

#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

class CIGrTextureCubeData : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(u32 flags);  // normalises the flags as 2-D data does
    ~CIGrTextureCubeData() override;

    static bool CheckDimsError(const u32 dims[2]) { return CIGrTexture2dData::CheckDimsError(dims); }

    void DiscardBits() override {}
    void Finish() override {}
    void GetDesc(u32 dims[2], u32* levels, u32* flags) override;
    u32  GetFlags() const override { return m_flags; }
    u32  GetFormat() override;
    u32  GetType() const override { return DDI_TEXTURE_CUBE; }
    bool IsReady() const override { return m_ready; }

    // Gives the six faces their pixels: faceBits is a table of six level tables (with
    // takeOwnership an image-library cube block, adopted when it fits, else copied and freed).
    void SetBits(void* const* faceBits, u32 format, const u32 dims[2], u32 provided, u32 levels, bool takeOwnership);
    void FailFile();  // an unusable file: invalid, six transparent faces
    u32  LevelCount(const u32 dims[2], u32 levels) const;
    void Invalidate();

    static u32 LiveCount() { return s_textureCubeCount; }

    void**           m_bits = nullptr;  // six face level tables
    u32              m_dims[2]{};
    CIGrTextureFile* m_file = nullptr;
    u32              m_flags;
    u32              m_format          = GR_FORMATS;
    u32              m_levels          = 0;
    bool             m_ready           = false;
    bool             m_stale           = false;
    bool             m_valid           = true;

private:
    static u32 s_textureCubeCount;
};

CIGrTextureCubeData* IGrTextureCubeData(const CIGrTexture* texture);  // asserts the cube type
