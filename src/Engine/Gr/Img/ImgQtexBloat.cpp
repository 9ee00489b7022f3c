// Mip completion of texture files (ImgQtex.h): the downloader receives textures with their first
// level only and rebuilds the rest here, in one call or one step a call.
#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgQtex.h"
#include "Engine/Gr/Img/ImgScale.h"

#include <cstring>

namespace {

constexpr float BLOAT_SHARPNESS = 1.0f;

Coord2u LevelDims(const Coord2u& dims, u32 n) {
    return {dims.x >> n ? dims.x >> n : 1, dims.y >> n ? dims.y >> n : 1};
}

}  // namespace

struct QtexBloatState {
    void**  bits;          // the texture, full chain, in its own format
    u32     format;
    Coord2u dims;
    u32     levelsProvided;
    u32     levelsTotal;
    u32     nextScale;     // next level to build by scaling
    u32     nextConvert;   // next level to convert back
    void**  work;          // A8R8G8B8 copy, full chain (the texture itself for format 0)
    bool    started;       // the work copy is made
};

namespace {

void BloatFree(QtexBloatState* s) {
    if (!s)
        return;
    if (s->work && s->work != s->bits)
        MemFree(s->work);
    MemFree(s->bits);
    MemFree(s);
}

// Step 1: read the file into a full-chain image. False when it is no readable texture.
bool BloatRead(QtexBloatState* s, u32 bytes, const void* data) {
    u32 levels;
    if (!ImgQtexProbe(data, bytes, &s->format, &s->dims, &levels) || !levels)
        return false;
    if (levels != 1 && s->format != GR_FORMAT_DXTN)
        return false;
    // The levels are scaled in an A8R8G8B8 copy of the whole chain, many times the file's blocks.
    if (!ImgFileBudgetOk("Texture", GR_FORMAT_A8R8G8B8, &s->dims))
        return false;
    s->levelsTotal = ImgQtexCalcLevelCount(&s->dims);
    if (levels > s->levelsTotal)
        return false;
    s->bits = ImgMemAlloc(s->format, &s->dims, s->levelsTotal, nullptr);
    if (!ImgQtexRead(data, bytes, s->format, &s->dims, levels, s->bits, nullptr))
        return false;
    s->levelsProvided = levels;
    s->nextScale = s->nextConvert = levels;
    return true;
}

// Step 2: the A8R8G8B8 work copy of the provided levels.
void BloatStartWork(QtexBloatState* s) {
    s->started = true;
    if (s->format == GR_FORMAT_A8R8G8B8) {
        s->work = s->bits;
        return;
    }
    s->work = ImgMemAlloc(GR_FORMAT_A8R8G8B8, &s->dims, s->levelsTotal, nullptr);
    ImgBltImage(s->work, nullptr, GR_FORMAT_A8R8G8B8, nullptr, s->bits, nullptr, s->format, nullptr, &s->dims,
                s->levelsProvided, 0, nullptr);
}

void BloatScale(QtexBloatState* s, u32 n) {
    const Coord2u from = LevelDims(s->dims, n - 1);
    const Coord2u to = LevelDims(s->dims, n);
    ImgScaleLevel((u32*)s->work[n], &to, (const u32*)s->work[n - 1], &from, BLOAT_SHARPNESS);
}

void BloatConvert(QtexBloatState* s, u32 n) {
    const Coord2u d = LevelDims(s->dims, n);
    ImgBltImage(s->bits + n, nullptr, s->format, nullptr, s->work + n, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &d, 1, 0,
                nullptr);
}

// One step; returns 1 while steps remain, else the final result (0 or 1) with the state freed.
int BloatStep(QtexBloatState*& s, u32 bytes, const void* data, TArray<u8>* out) {
    if (!s->bits) {
        if (!BloatRead(s, bytes, data)) {
            BloatFree(s);
            s = nullptr;
            return 0;
        }
        return 1;
    }
    if (!s->started) {
        BloatStartWork(s);
        return 1;
    }
    if (s->nextScale < s->levelsTotal) {
        BloatScale(s, s->nextScale++);
        return 1;
    }
    if (s->format != GR_FORMAT_A8R8G8B8 && s->nextConvert < s->levelsTotal) {
        BloatConvert(s, s->nextConvert++);
        return 1;
    }
    out->SetChunk(65536);
    out->Clear();
    const int result = ImgQtexEncode(s->bits, s->format, &s->dims, s->levelsTotal, "QTEX", out) ? 1 : 0;
    BloatFree(s);
    s = nullptr;
    return result;
}

}  // namespace

int ImgQtexBloat(u32 bytes, const void* data, TArray<u8>* out, QtexBloatState** state) {
    if (!state) {
        QtexBloatState* s = (QtexBloatState*)ALLOCZERO(sizeof(QtexBloatState));
        int result;
        do
            result = BloatStep(s, bytes, data, out);
        while (s);
        return result;
    }
    if (!*state)
        *state = (QtexBloatState*)ALLOCZERO(sizeof(QtexBloatState));
    return BloatStep(*state, bytes, data, out);
}

void ImgQtexBloatCancel(QtexBloatState** state) {
    BloatFree(*state);
    *state = nullptr;
}
