// The fonts' frame clock and sheet pool: the 256 x 256 A4R4G4B4 sheets that text models pack
// their pages into, shared by all fonts, and the per-frame count of built models that warns of
// text rebuilt every frame.
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureSheet.h"
#include "Engine/Gr/Img/ImgFormat.h"

namespace {

constexpr u32 BUSY_MODELS        = 50;   // more built models in a frame make it a busy frame
constexpr u32 BUSY_WARN_COUNT    = 800;
constexpr u32 BUSY_QUIET_GAP_MS  = 100;

struct Pool {
    u32                         refs = 0;
    TArray<CIGrRectangleSheet*> sheets{64};
};

Pool s_pool;
u32  s_builtThisFrame;
u32  s_busyStreak;
u32  s_accumulated;
u32  s_lastFrameEnd;

}  // namespace

void IGrFontPoolAddRef() {
    ++s_pool.refs;
}

void IGrFontPoolRelease() {
    ASSERT(s_pool.refs);
    if (--s_pool.refs)
        return;
    for (CIGrRectangleSheet* sheet : s_pool.sheets)
        IGrTextureSheetDestroy(sheet);
    s_pool.sheets.Free();
}

u32 IGrFontGetLastFrameEnd() {
    return s_lastFrameEnd;
}

void IGrFontCountBuiltModel() {
    ++s_builtThisFrame;
}

CIGrTexture* IGrFontPoolPack(const u32 dataDims[2], const void* const* levelBits, const u32 dims[2], u32 outRect[4]) {
    ASSERT(s_pool.refs);
    for (CIGrRectangleSheet* sheet : s_pool.sheets)
        if (CIGrTexture* texture = IGrTextureSheetAllocData(sheet, dataDims, levelBits, GR_FORMAT_A4R4G4B4, dims, 1, outRect))
            return texture;
    const u32 sheetDims[2] = {FONT_MAX_CY, FONT_MAX_CY};
    CIGrRectangleSheet* sheet = IGrTextureSheetCreate(sheetDims, GR_FORMAT_A4R4G4B4, GR_TEXTURE_NO_MIPS);
    s_pool.sheets.Add(sheet);
    CIGrTexture* texture = IGrTextureSheetAllocData(sheet, dataDims, levelBits, GR_FORMAT_A4R4G4B4, dims, 1, outRect);
    ASSERT(texture);  // a page is at most a whole sheet
    return texture;
}

void GrFontEndFrame() {
    IGrPerfAdd(GR_COUNTER_FONT_UPDATES, s_pool.sheets.Count());
    if (s_builtThisFrame > BUSY_MODELS) {
        if (s_busyStreak)
            s_accumulated += s_builtThisFrame;
        ++s_busyStreak;
    } else {
        if (s_busyStreak)
            --s_busyStreak;
        s_accumulated += s_builtThisFrame;
    }
    s_builtThisFrame = 0;
    const u32 now = IGrFontNow();
    if (s_accumulated >= BUSY_WARN_COUNT) {
        // "GrFontBuildModel(): Extremely frequent calls. %u pages allocated." goes to the
        // development-warning hook, which discards it.
        s_accumulated = 0;
    } else if ((i32)(now - s_lastFrameEnd) > (i32)BUSY_QUIET_GAP_MS) {
        s_accumulated = 0;
    } else if (s_accumulated) {
        --s_accumulated;
    }
    s_lastFrameEnd = now;
}

void IGrFontDeviceGone(u32) {
    GrFontEndFrame();
}

void GrFontGetBusyForTest(u32* streak, u32* accumulated, u32* sheets) {
    *streak      = s_busyStreak;
    *accumulated = s_accumulated;
    *sheets      = s_pool.sheets.Count();
}
