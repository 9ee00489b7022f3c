// A scripted graphics core for the GL back end's tests: the textures it offers (type, size,
// levels, flags, format candidates) and the pixels it writes, behind a DdiCoreCallbacks table,
// with a log of what the back end asked of it.
#pragma once

#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct GlScriptedTexture {
    u32                              type   = DDI_TEXTURE_2D;
    u32                              width  = 4;
    u32                              height = 4;
    u32                              levels = 1;
    u32                              flags  = 0;
    std::vector<std::pair<u32, u32>> candidates = {{GR_FORMAT_A8B8G8R8, 32}};  // format, bits per pixel
    u32                              seed       = 0;  // changes every pixel the core writes
    // Not 0: a cheap 2D blit of a huge level, which writes only its first, 4097th and last rows,
    // row y all of fill + y, and leaves the other rows as they were.
    u32 fill = 0;
};

struct GlScriptedCall {
    std::string name;
    u32         id, a, b, c;  // TextureBlt: format, pitch, level; CubeBlt: face, format, level; IdRequest: kind
};

class GlScriptedCore {
public:
    static GlScriptedCore& Get() {
        static GlScriptedCore core;
        return core;
    }

    DdiCoreCallbacks Callbacks() const {
        DdiCoreCallbacks table{};
        table.IdRequest          = IdRequest;
        table.TextureGetDesc     = GetDesc;
        table.TextureGetType     = GetType;
        table.TextureEnumFormats = EnumFormats;
        table.TextureBlt         = Blt;
        table.TextureCubeBlt     = CubeBlt;
        table.TextureBltRect     = BltRect;
        table.TextureDiscardBits = Discard;
        return table;
    }
    void Reset() {
        textures.clear();
        calls.clear();
    }
    u32 Count(const char* name) const {
        u32 n = 0;
        for (const GlScriptedCall& call : calls)
            n += call.name == name;
        return n;
    }

    // The A8B8G8R8 pixel the core writes at (x, y) of a level (and face) for a seed.
    static u32 Pixel(u32 seed, u32 x, u32 y, u32 level, u32 face = 0) {
        return 0xFF000000u | ((x * 37 + seed * 11 + face * 3) & 0xFF) | (((y * 53 + level * 29) & 0xFF) << 8) |
               (((x ^ y) * 7 + seed) & 0xFF) << 16;
    }
    static void Write(const GlScriptedTexture& t, u8* dest, u32 format, u32 pitch, u32 level, u32 face,
                      u32 x0, u32 y0, u32 x1, u32 y1) {
        const u32 bytes = format == GR_FORMAT_B8G8R8 ? 3 : 4;
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x) {
                const u32 p = Pixel(t.seed, x, y, level, face);
                std::memcpy(dest + (size_t)y * pitch + (size_t)x * bytes, &p, bytes);
            }
    }

    std::map<u32, GlScriptedTexture> textures;
    std::vector<GlScriptedCall>      calls;

private:
    static GlScriptedTexture& T(u32 id) { return Get().textures.at(id); }
    static u32 Dim(u32 size, u32 level) { return size >> level ? size >> level : 1; }

    static void IdRequest(u32 device, u32 kind, u32 id) { Get().calls.push_back({"IdRequest", id, kind, device, 0}); }
    static void GetDesc(u32 id, u32 dims[2], u32* levels, u32* flags) {
        dims[0] = T(id).width;
        dims[1] = T(id).height;
        *levels = T(id).levels;
        *flags  = T(id).flags;
    }
    static u32 GetType(u32 id) { return T(id).type; }
    static u32 EnumFormats(u32 id, u32 index, u32* format, u32* bits) {
        if (index >= T(id).candidates.size())
            return 0;
        *format = T(id).candidates[index].first;
        *bits   = T(id).candidates[index].second;
        return 1;
    }
    static void Blt(u32 id, void* dest, u32 format, u32 pitch, u32 level) {
        Get().calls.push_back({"TextureBlt", id, format, pitch, level});
        const GlScriptedTexture& t = T(id);
        if (t.fill) {
            const u32 last = Dim(t.height, level) - 1;
            for (u32 y : {0u, std::min(4097u, last), last})
                std::fill_n((u32*)((u8*)dest + (size_t)y * pitch), Dim(t.width, level), t.fill + y);
            return;
        }
        Write(t, (u8*)dest, format, pitch, level, 0, 0, 0, Dim(t.width, level), Dim(t.height, level));
    }
    static void CubeBlt(u32 id, u32 face, void* dest, u32 format, u32 pitch, u32 level) {
        Get().calls.push_back({"TextureCubeBlt", id, face, format, level});
        const GlScriptedTexture& t = T(id);
        Write(t, (u8*)dest, format, pitch, level, face, 0, 0, Dim(t.width, level), Dim(t.height, level));
    }
    // The destination holds every level one after another, each with rows of its own width; the
    // rectangle of level l is the level-0 rectangle shifted right by l (at least one pixel).
    static void BltRect(u32 id, void* dest, u32 format, const u32 position[2], const u32 size[2], u32 pitch,
                        const u32 rect[4], u32 levels) {
        Get().calls.push_back({"TextureBltRect", id, format, pitch, levels});
        const GlScriptedTexture& t     = T(id);
        const u32                bytes = format == GR_FORMAT_B8G8R8 ? 3 : 4;
        u8*                      level = (u8*)dest;
        for (u32 l = 0; l < levels; ++l) {
            const u32 w = Dim(size[0], l), h = Dim(size[1], l);
            const u32 x0 = rect[0] >> l, y0 = rect[1] >> l;
            const u32 x1 = x0 + Dim(rect[2] - rect[0], l), y1 = y0 + Dim(rect[3] - rect[1], l);
            Write(t, level, format, w * bytes, l, 0, x0, y0, x1, y1);
            level += (size_t)w * h * bytes;
        }
        (void)position;
        (void)pitch;
    }
    static void Discard(u32 id) { Get().calls.push_back({"TextureDiscardBits", id, 0, 0, 0}); }
};
