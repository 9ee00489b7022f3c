// The geometry of a text model (inside the graphics core): one quad a drawn band, grouped by the
// page the band lies in, each page packed into a rectangle of the fonts' shared 256 x 256 sheets.
#pragma once

#include "Engine/Gr/Font/GrFontPriv.h"

struct GrFontVertex {
    float x, y, z, u, v;
};

struct GrFontPageGeometry {
    CIGrTexture*         texture = nullptr;  // the page's rectangle of a sheet (one reference)
    u32                  rect[4] = {};       // {x0, y0, x1, y1} in the sheet
    u32                  dims[2] = {};       // the page's dims
    TArray<GrFontVertex> vertices{16};
    TArray<u16>          indices{24};
};

struct GrFontGeometry {
    TArray<GrFontPageGeometry> pages{4};
    GrFontGeometry() = default;
    GrFontGeometry(const GrFontGeometry&) = delete;
    GrFontGeometry& operator=(const GrFontGeometry&) = delete;
    ~GrFontGeometry();
};

// Renders the line, packs its pages and builds the quads (vertex format 0x101, indices (0, 1, 2),
// (2, 1, 3) a quad, counted from 0 in each page).
void IGrFontBuildGeometry(CIGrFont* font, const char16_t* text, u32 count, float height, const float origin[3],
                          const float clip[4], u32 colour, u32 flags, GrFontGeometry* out);
