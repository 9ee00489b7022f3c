// The Direct3D 9 back end's performance overlay: one of the core's performance graphs at a time,
// drawn over the frame as a sweeping line chart with its value scale, a legend of its series and a
// box of toggles switched from the keyboard.
//
//   Dx9PerfHud, Dx9PerfGraph, Dx9HudText       the overlay, its graphs by id and their text
//   IDxPerfHudCreate, Destroy, Show             made on the first enable, destroyed with the device
//   IDxPerfHudGraph, IDxPerfHudRelease          a graph's values (DDI_CMD_PERF_GRAPH) and its release
//   IDxPerfHudSelect, IDxPerfHudKey             Tab / Shift+Tab and Alt with a character
//   IDxPerfHudDraw                              the selected graph, once per presented frame
//   IDxPerfHudRasterise                         lines of text into a coverage bitmap (FreeType)
//
// Text is DejaVu Sans with a cell height of 16 pixels, line i's cell top at 16 i, rasterised once
// per texture; the per-frame work is one y value per series and six draws of vertices kept here.
// Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Platform/Direct3D9/D3d9.h"

#include <vector>

struct Dx9Context;

constexpr u32 DX9_HUD_LINE_FVF     = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;                  // 0x44
constexpr u32 DX9_HUD_TEXT_FVF     = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;    // 0x144
constexpr u32 DX9_HUD_TEXT_WIDTH   = 128;  // text textures and quads, pixels
constexpr u32 DX9_HUD_LINE_HEIGHT  = 16;   // a text line's cell
constexpr u32 DX9_HUD_VALUE_LABELS = 10;
constexpr u32 DX9_HUD_MAX_TOGGLES  = 32;

struct Dx9HudVertex {
    float x, y, z, rhw;
    u32   color;
};
static_assert(sizeof(Dx9HudVertex) == 20);

struct Dx9HudTextVertex {
    float x, y, z, rhw;
    u32   color;
    float u, v;
};
static_assert(sizeof(Dx9HudTextVertex) == 28);

// Lines of text in a texture of DX9_HUD_TEXT_WIDTH x height and the quads that show them.
struct Dx9HudText {
    IDirect3DTexture9*            texture = nullptr;  // null when it could not be made
    u32                           lines   = 0;
    u32                           height  = 0;        // 16 lines rounded up to a power of two
    std::vector<Dx9HudTextVertex> quads;              // six vertices a quad
};

struct Dx9PerfGraph {
    u32                                    cursor       = 0;  // sample written next
    u32                                    layoutWidth  = 0;  // back-buffer size of the layout
    u32                                    layoutHeight = 0;
    float                                  plot[4]{};         // left, bottom, right, top
    Dx9HudText                             headings;          // title, "Legend", "Toggles"
    u32                                    graphId      = 0;
    Dx9HudText                             valueLabels;       // texture made at the first layout
    Dx9HudText                             seriesNames;
    float                                  minimum = 0, maximum = 0;
    std::vector<u32>                       colors;            // ARGB per series
    u32                                    seriesCount = 0;
    u32                                    toggles     = 0;   // bit i: toggle i on
    u32                                    relayout    = 0;
    u32                                    toggleCount = 0;
    Dx9HudText                             toggleNames;       // no texture without toggles
    float                                  toggleBox[4]{};    // left, top, right, bottom; zeros without toggles
    std::vector<std::vector<Dx9HudVertex>> series;            // one line strip each
    std::vector<Dx9HudVertex>              frameLines;        // a line list
};

struct Dx9PerfHud {
    u32                        selected = 0;  // graph on screen; 0 none
    IDirect3DDevice9*          device   = nullptr;
    std::vector<Dx9PerfGraph*> graphs;        // by graph id; null: none (entry 0 always)
    u32                        visible  = 0;
    void*                      font     = nullptr;  // the text face, opened with the first text
};

Dx9PerfHud* IDxPerfHudCreate(Dx9Context* context);  // graphs holds one null entry, visible
void        IDxPerfHudDestroy(Dx9Context* context);  // every graph, the face and the overlay
void        IDxPerfHudShow(Dx9Context* context, bool show);
// Draws the selected graph when visible, its layout first when the back-buffer size changed.
void        IDxPerfHudDraw(Dx9Context* context);
void        IDxPerfHudSelect(Dx9Context* context, bool backwards);
void        IDxPerfHudKey(Dx9Context* context, u32 character);  // '0'-'9', 'a'-'z' toggle bits
u32         IDxPerfHudGraph(Dx9Context* context, const DdiCmdPerfGraph* cmd);  // answers 0
void        IDxPerfHudRelease(Dx9Context* context, u32 graphId);

// Rasterises the lines (UTF-16, null-terminated) into width x height coverage bytes, line i with
// its cell top at 16 i, cut at the bitmap's edges. `*font` is the face, opened on first use (freed
// by IDxPerfHudCloseFont). False when no face could be opened; the bitmap is then blank.
bool IDxPerfHudRasterise(void** font, const char16_t* const* lines, u32 count, u32 width, u32 height,
                         u8* coverage);
void IDxPerfHudCloseFont(void** font);
