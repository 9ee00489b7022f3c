// The performance overlay: graphs by id fed by the core, their layout over the back buffer, text
// textures, selection and toggles, and the draw over the frame.
#include "Engine/Gr/Dx9/Dx9PerfHud.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dx9_hud {

// Draws one of several live line charts over the finished frame and keeps the charts' samples,
// text and toggles from frame to frame. A value command builds its graph when the id is new, then
// writes one sample per series at a cursor that sweeps the plot. Drawing lays the selected graph
// out again when the back buffer's size or a toggle has changed, then submits the vertices kept in
// the graph. Layout also sizes the sample strips, so a graph takes no samples until it has first
// been drawn. Apart from creation, the entry points reach the overlay through the context and do
// nothing while it has none.
constexpr u32 WHITE      = 0xFFFFFFFF;
constexpr u32 GRID       = 0xFF7F7F7F;
constexpr u32 TOGGLE_OFF = 0xFFC0C0C0;

Dx9PerfHud* Hud(Dx9Context* context) {
    return static_cast<Dx9PerfHud*>(context->perfHud);
}

// Null when the selected slot is empty as well as when the index lies past the array, so callers
// need one test.
Dx9PerfGraph* Selected(Dx9PerfHud* hud) {
    return hud->selected < hud->graphs.size() ? hud->graphs[hud->selected] : nullptr;
}

// ---- Text ----------------------------------------------------------------------------------------------------

u32 TextHeight(u32 lines) {
    // Three lines need 48 pixels and get 64; ten need 160 and get 256. The rows below the text
    // stay blank.
    u32 h = DX9_HUD_LINE_HEIGHT * lines, p = 1;
    while (p < h)
        p <<= 1;
    return p;
}

// The texture of the lines: white texels whose alpha is the glyph coverage. On failure the text
// keeps no texture and its quads draw untextured.
void MakeText(Dx9PerfHud* hud, Dx9HudText* text, const char16_t* const* lines, u32 count) {
    text->lines  = count;
    // Set before anything can fail: AddQuad divides by it, and Layout takes a nonzero height to
    // mean the text was already made, so a failed texture is not tried again every layout.
    text->height = TextHeight(count);
    // Managed textures survive a device reset, so the text needs no rebuilding after one.
    if (D3dFailed(hud->device->CreateTexture(DX9_HUD_TEXT_WIDTH, text->height, 1, 0, D3DFMT_A8R8G8B8,
                                             D3DPOOL_MANAGED, &text->texture, nullptr))) {
        text->texture = nullptr;
        return;
    }
    std::vector<u8> coverage((size_t)DX9_HUD_TEXT_WIDTH * text->height);
    // The result can be ignored: without a font the bitmap is blank, which gives a fully
    // transparent texture.
    IDxPerfHudRasterise(&hud->font, lines, count, DX9_HUD_TEXT_WIDTH, text->height, coverage.data());
    D3DLOCKED_RECT locked{};
    if (D3dFailed(text->texture->LockRect(0, &locked, nullptr, 0))) {
        text->texture->Release();
        text->texture = nullptr;
        return;
    }
    for (u32 y = 0; y < text->height; ++y) {
        // Rows are stepped by the locked pitch, which may be larger than 128 texels of four bytes.
        u32*      row    = (u32*)((u8*)locked.pBits + (size_t)y * (u32)locked.Pitch);
        const u8* source = coverage.data() + (size_t)y * DX9_HUD_TEXT_WIDTH;
        for (u32 x = 0; x < DX9_HUD_TEXT_WIDTH; ++x)
            row[x] = 0x00FFFFFFu | (u32)source[x] << 24;
    }
    text->texture->UnlockRect(0);
}

// Going back to the default state also zeroes the height, which marks the text as not made.
void ReleaseText(Dx9HudText* text) {
    if (text->texture)
        text->texture->Release();
    *text = Dx9HudText{};
}

// A 128 x 16 quad from (x, y) showing the given line of the text.
void AddQuad(Dx9HudText* text, u32 line, float x, float y, u32 color) {
    const float v0 = (float)(line * DX9_HUD_LINE_HEIGHT) / (float)text->height;
    const float v1 = (float)((line + 1) * DX9_HUD_LINE_HEIGHT) / (float)text->height;
    const float x1 = x + (float)DX9_HUD_TEXT_WIDTH, y1 = y + (float)DX9_HUD_LINE_HEIGHT;
    const Dx9HudTextVertex corners[4] = {
        {x, y, 0, 1, color, 0, v0}, {x1, y, 0, 1, color, 1, v0}, {x1, y1, 0, 1, color, 1, v1}, {x, y1, 0, 1, color, 0, v1}};
    // Corners run top left, top right, bottom right, bottom left. Both triangles, 0-1-3 and 1-2-3,
    // wind clockwise on screen.
    for (u32 corner : {0u, 1u, 3u, 1u, 2u, 3u})
        text->quads.push_back(corners[corner]);
}

// ---- Layout --------------------------------------------------------------------------------------------------

void AddLine(Dx9PerfGraph* graph, float x0, float y0, float x1, float y1, u32 color) {
    graph->frameLines.push_back({x0, y0, 0, 1, color});
    graph->frameLines.push_back({x1, y1, 0, 1, color});
}

void AddBox(Dx9PerfGraph* graph, float left, float top, float right, float bottom, u32 color) {
    AddLine(graph, left, top, right, top, color);
    AddLine(graph, right, top, right, bottom, color);
    AddLine(graph, right, bottom, left, bottom, color);
    AddLine(graph, left, bottom, left, top, color);
}

void MakeValueLabels(Dx9PerfHud* hud, Dx9PerfGraph* graph) {
    const float range   = graph->maximum - graph->minimum;
    // A range that is a multiple of ten gives whole labels (0 to 100: 10, 20 up to 100). Others
    // get two decimals (0 to 25: 2.50, 5.00 up to 25.00).
    const char* format  = std::fmod(range, 10.0f) < 0.01f ? "%0.0f" : "%0.2f";
    char16_t    labels[DX9_HUD_VALUE_LABELS][17]{};
    const char16_t* lines[DX9_HUD_VALUE_LABELS];
    for (u32 k = 0; k < DX9_HUD_VALUE_LABELS; ++k) {
        char narrow[17];
        // Label k stands (k + 1) tenths up the range, so the minimum itself has no label. Longer
        // numbers are cut to 16 characters, and the zeroed 17th element of the wide copy ends the
        // string.
        std::snprintf(narrow, sizeof(narrow), format,
                      (double)(graph->minimum + range * (float)(k + 1) / (float)DX9_HUD_VALUE_LABELS));
        for (u32 i = 0; narrow[i]; ++i)
            labels[k][i] = (char16_t)(u8)narrow[i];
        lines[k] = labels[k];
    }
    MakeText(hud, &graph->valueLabels, lines, DX9_HUD_VALUE_LABELS);
}

// The back buffer's size, as the device describes it now.
bool BackBufferSize(IDirect3DDevice9* device, u32* width, u32* height) {
    IDirect3DSurface9* backBuffer = nullptr;
    if (D3dFailed(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return false;
    // The description is taken before the release. GetBackBuffer added a reference, and one left
    // behind would make a later device reset fail.
    D3DSURFACE_DESC desc{};
    const HRESULT   described = backBuffer->GetDesc(&desc);
    backBuffer->Release();
    *width  = desc.Width;
    *height = desc.Height;
    return !D3dFailed(described);
}

void Layout(Dx9PerfHud* hud, Dx9PerfGraph* graph, u32 W, u32 H) {
    // Compared before the new size is stored. It is also true for the first layout, whose stored
    // size is still 0 x 0.
    const bool resized = W != graph->layoutWidth || H != graph->layoutHeight;
    graph->layoutWidth  = W;
    graph->layoutHeight = H;
    graph->relayout     = 0;

    // A back buffer narrower than the legend's column leaves no room for samples.
    const u32 plotWidth = W > 192 ? W - 192 : 0;
    // The plot is 60 percent of the height, centred. At 1024 x 768 it is 832 wide and 460 high,
    // with left 4, right 836, top 154 and bottom 614.
    const u32 p         = (u32)((u64)H * 60 / 100);
    const float left = 4, right = (float)(plotWidth + 4), top = (float)((H - p) / 2), bottom = top + (float)p;
    graph->plot[0] = left;
    graph->plot[1] = bottom;
    graph->plot[2] = right;
    graph->plot[3] = top;

    // The strips are rebuilt only for a new size, so a layout caused by a toggle keeps the samples
    // on screen. Samples lie two pixels apart (416 for a plot of 832) and start on the bottom
    // edge; AddSample later changes only their y.
    if (resized) {
        const u32 samples = plotWidth / 2;
        for (u32 i = 0; i < graph->seriesCount; ++i) {
            std::vector<Dx9HudVertex>& strip = graph->series[i];
            strip.resize(samples);
            for (u32 j = 0; j < samples; ++j)
                strip[j] = {(float)(4 + 2 * j), bottom, 0, 1, graph->colors[i]};
        }
    }

    graph->frameLines.clear();
    AddBox(graph, left, top, right, bottom, WHITE);
    // Nine inner grid lines split the plot into tenths, matching the ten value labels.
    for (u32 i = 1; i <= 9; ++i) {
        const float y = top + (bottom - top) * (float)i / 10;
        AddLine(graph, 5, y, right, y, GRID);
    }

    // The label texture depends on the range alone, so it is made once; only its quads follow the
    // size.
    if (!graph->valueLabels.height)
        MakeValueLabels(hud, graph);
    graph->valueLabels.quads.clear();
    for (u32 i = 0; i < DX9_HUD_VALUE_LABELS; ++i)
        AddQuad(&graph->valueLabels, 9 - i, std::floor(right) + 1,
                std::floor(top + (bottom - top) * (float)i / 10) - 8, WHITE);

    const float legendLeft = (float)W - 124, legendRight = (float)W - 4;
    const float legendBottom = top + 16 * (float)graph->seriesCount;
    AddBox(graph, legendLeft, top, legendRight, legendBottom, WHITE);
    graph->seriesNames.quads.clear();
    for (u32 i = 0; i < graph->seriesCount; ++i)
        AddQuad(&graph->seriesNames, i, std::floor(legendLeft) + 2, std::floor(top) + 16 * (float)i, graph->colors[i]);

    graph->toggleNames.quads.clear();
    // An all-zero box tells the headings below that there is no toggle box, so it must be cleared
    // before the test.
    std::fill(std::begin(graph->toggleBox), std::end(graph->toggleBox), 0.0f);
    if (graph->toggleNames.height) {
        const float boxTop = legendBottom + 20, boxBottom = boxTop + 20 * (float)graph->toggleCount;
        graph->toggleBox[0] = legendLeft;
        graph->toggleBox[1] = boxTop;
        graph->toggleBox[2] = legendRight;
        graph->toggleBox[3] = boxBottom;
        AddBox(graph, legendLeft, boxTop, legendRight, boxBottom, WHITE);
        for (u32 i = 0; i < graph->toggleCount; ++i) {
            const float y  = std::floor(boxTop) + 2 + 20 * (float)i;
            const float sl = legendLeft + 2, st = y, sr = sl + 16, sb = y + 16;
            AddBox(graph, sl, st, sr, sb, WHITE);
            const bool on = graph->toggles >> i & 1;
            if (on) {
                // The tick is two strokes, down to a point a third of the way across the box and
                // up to its top right corner.
                const float mx = sl + 16.0f / 3, middle = (st + sb) / 2;
                AddLine(graph, sl + 1, middle, mx, sb - 2, WHITE);
                AddLine(graph, mx, sb - 2, sr - 1, st + 1, WHITE);
            }
            AddQuad(&graph->toggleNames, i, std::floor(legendLeft) + 20, y, on ? WHITE : TOGGLE_OFF);
        }
    }

    graph->headings.quads.clear();
    AddQuad(&graph->headings, 0, 5, std::floor(top) - 16, WHITE);
    AddQuad(&graph->headings, 1, std::floor(legendLeft) + 1, std::floor(top) - 16, WHITE);
    // The third heading line is in the texture even for graphs without toggles; it gets a quad
    // only when a box was laid out.
    if (graph->toggleBox[0] || graph->toggleBox[1] || graph->toggleBox[2] || graph->toggleBox[3])
        AddQuad(&graph->headings, 2, std::floor(graph->toggleBox[0]) + 1, std::floor(graph->toggleBox[1]) - 16, WHITE);
}

// ---- Graphs --------------------------------------------------------------------------------------------------

Dx9PerfGraph* Build(Dx9PerfHud* hud, u32 graphId) {
    const DdiCoreCallbacks& core = Dx9DdiCallbacks();
    if (!core.PerfGraphGetData)
        return nullptr;
    const char16_t*        title       = nullptr;
    u32                    seriesCount = 0, toggleCount = 0, toggleState = 0;
    const char16_t* const* seriesNames = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const u32*             colors      = nullptr;
    float                  range[2]{};
    // The core fills these in. The colours and the series names must hold at least seriesCount
    // entries, as both are read to that count.
    core.PerfGraphGetData(graphId, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount, &toggleNames,
                          &toggleState);
    // A graph without series is not built; its slot stays null, so the next command for the id
    // asks the core again.
    if (!seriesCount)
        return nullptr;
    auto* graph        = new Dx9PerfGraph;
    graph->graphId     = graphId;
    graph->minimum     = range[0];
    graph->maximum     = range[1];
    graph->colors.assign(colors, colors + seriesCount);
    graph->seriesCount = seriesCount;
    // The toggle state is one 32-bit word, so toggles past the 32nd could have no bit.
    graph->toggleCount = std::min(toggleCount, DX9_HUD_MAX_TOGGLES);
    graph->toggles     = toggleState;
    const char16_t* headings[3] = {title ? title : u"", u"Legend", u"Toggles"};
    MakeText(hud, &graph->headings, headings, 3);
    MakeText(hud, &graph->seriesNames, seriesNames, seriesCount);
    if (graph->toggleCount)
        MakeText(hud, &graph->toggleNames, toggleNames, graph->toggleCount);
    graph->series.resize(seriesCount);
    return graph;
}

void Destroy(Dx9PerfGraph* graph) {
    ReleaseText(&graph->headings);
    ReleaseText(&graph->valueLabels);
    ReleaseText(&graph->seriesNames);
    ReleaseText(&graph->toggleNames);
    delete graph;
}

void AddSample(Dx9PerfGraph* graph, const float* values) {
    // All strips have the same length, so the first one speaks for the rest. Before the first
    // layout they are empty and the sample is dropped.
    const u32 samples = graph->series.empty() ? 0 : (u32)graph->series[0].size();
    if (!samples)
        return;
    // A layout for a smaller back buffer may have shortened the strips and left the cursor past
    // their end.
    if (graph->cursor >= samples)
        graph->cursor = 0;
    const float top = graph->plot[3], bottom = graph->plot[1];
    for (u32 i = 0; i < graph->seriesCount; ++i) {
        // Screen y grows downwards, hence 1 - t below. With a range of 0 to 100, top 154 and
        // bottom 614, a value of 25 gives t = 0.25 and y = 154 + 460 * 0.75 = 499.
        float t = (values[i] - graph->minimum) / (graph->maximum - graph->minimum);
        // Outside the range (or no number, as with an empty range) the line runs along an edge.
        t = t > 1 ? 1 : t >= 0 ? t : 0;
        graph->series[i][graph->cursor].y = top + (bottom - top) * (1 - t);
    }
    // After the last sample the sweep starts again at the left, overwriting the oldest values.
    if (++graph->cursor >= samples)
        graph->cursor = 0;
}

void Draw(IDirect3DDevice9* device, const Dx9HudText& text) {
    if (text.quads.empty())
        return;
    device->SetTexture(0, text.texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (u32)text.quads.size() / 3, text.quads.data(),
                            sizeof(Dx9HudTextVertex));
}

}  // namespace dx9_hud

Dx9PerfHud* IDxPerfHudCreate(Dx9Context* context) {
    auto* hud    = new Dx9PerfHud;
    hud->device  = context->device;
    hud->graphs.reserve(64);
    // Slot 0 starts out null because a selection of 0 means that no graph is selected. It also
    // keeps the array from being empty, which the modulo in IDxPerfHudSelect needs.
    hud->graphs.push_back(nullptr);
    hud->visible = 1;
    return hud;
}

void IDxPerfHudDestroy(Dx9Context* context) {
    Dx9PerfHud* hud = dx9_hud::Hud(context);
    if (!hud)
        return;
    for (Dx9PerfGraph* graph : hud->graphs)
        if (graph)
            dx9_hud::Destroy(graph);
    IDxPerfHudCloseFont(&hud->font);
    delete hud;
    // Later calls through the context find null and return.
    context->perfHud = nullptr;
}

void IDxPerfHudShow(Dx9Context* context, bool show) {
    if (Dx9PerfHud* hud = dx9_hud::Hud(context))
        hud->visible = show ? 1 : 0;
}

u32 IDxPerfHudGraph(Dx9Context* context, const DdiCmdPerfGraph* cmd) {
    Dx9PerfHud* hud = dx9_hud::Hud(context);
    if (!hud)
        return DDI_RESULT_OK;
    // Rejected before the id is used as an index to grow the array.
    if (cmd->graphId == DDI_INVALID_ID) {
        LogMsg(LOG_ERROR, "Performance graph without an id");
        return DDI_RESULT_OK;
    }
    if (hud->graphs.size() <= cmd->graphId)
        hud->graphs.resize((size_t)cmd->graphId + 1, nullptr);
    // The reference stays valid through Build, which does not resize the array.
    Dx9PerfGraph*& entry = hud->graphs[cmd->graphId];
    if (!entry) {
        entry = dx9_hud::Build(hud, cmd->graphId);
        if (!entry)
            return DDI_RESULT_OK;
        // Told to the core once, when the graph is built, not for each set of values.
        if (Dx9DdiCallbacks().IdRequest)
            Dx9DdiCallbacks().IdRequest(context->deviceId, DDI_ID_PERF_GRAPH, cmd->graphId);
    }
    dx9_hud::AddSample(entry, cmd->values);
    return DDI_RESULT_OK;
}

void IDxPerfHudRelease(Dx9Context* context, u32 graphId) {
    Dx9PerfHud* hud = dx9_hud::Hud(context);
    if (!hud || graphId >= hud->graphs.size() || !hud->graphs[graphId])
        return;
    dx9_hud::Destroy(hud->graphs[graphId]);
    // The slot must be empty before the selection moves on, or the search could come round to the
    // destroyed graph and select it.
    hud->graphs[graphId] = nullptr;
    if (hud->selected == graphId)
        IDxPerfHudSelect(context, false);
}

void IDxPerfHudSelect(Dx9Context* context, bool backwards) {
    Dx9PerfHud* hud = dx9_hud::Hud(context);
    if (!hud)
        return;
    const u32 count = (u32)hud->graphs.size(), start = hud->selected < count ? hud->selected : 0;
    u32       at    = start;
    // The start is tested last, so a lone selected graph stays selected. With graphs 2 and 4 in
    // five slots, forwards from 4 passes 0 and 1 to reach 2, and backwards from 2 passes 1 and 0
    // to reach 4.
    do {
        at = backwards ? (at ? at - 1 : count - 1) : (at + 1) % count;
        if (hud->graphs[at]) {
            hud->selected = at;
            return;
        }
    } while (at != start);
    hud->selected = 0;
}

void IDxPerfHudKey(Dx9Context* context, u32 character) {
    Dx9PerfHud* hud = dx9_hud::Hud(context);
    if (!hud)
        return;
    Dx9PerfGraph* graph = dx9_hud::Selected(hud);
    if (!graph)
        return;
    u32 bit;
    // Digits give bits 0 to 9 and letters go on from 10, so 'v' is bit 31. The last four letters
    // wrap round: 'w' is bit 0 again and 'z' bit 3. Other characters, capitals included, are
    // ignored.
    if (character >= '0' && character <= '9')
        bit = character - '0';
    else if (character >= 'a' && character <= 'z')
        bit = (character - 'a' + 10) % 32;
    else
        return;
    graph->toggles ^= 1u << bit;
    if (Dx9DdiCallbacks().PerfGraphSetState)
        Dx9DdiCallbacks().PerfGraphSetState(graph->graphId, graph->toggles);
    // Tick marks and name colours are part of the laid-out vertices, so the change shows only
    // after a new layout.
    graph->relayout = 1;
}

void IDxPerfHudDraw(Dx9Context* context) {
    using namespace dx9_hud;
    Dx9PerfHud* hud = Hud(context);
    if (!hud || !hud->visible)
        return;
    // With nothing selected yet, the first graph found after slot 0 is taken.
    if (!hud->selected)
        IDxPerfHudSelect(context, false);
    Dx9PerfGraph* graph = Selected(hud);
    if (!hud->selected || !graph)
        return;
    u32 width = 0, height = 0;
    if (!BackBufferSize(hud->device, &width, &height))
        return;
    if (graph->relayout || width != graph->layoutWidth || height != graph->layoutHeight)
        Layout(hud, graph, width, height);

    // The overlay draws pre-transformed vertices with the fixed pipeline and takes sampler 0: the
    // draw code's caches must not believe their vertex shader or textures are still bound.
    IDirect3DDevice9* device = hud->device;
    if (context->drawSelected.vertexShader) {
        context->drawSelected.vertexShader = nullptr;
        device->SetVertexShader(nullptr);
    }
    IDxTextureUnbindAll(context);

    // The overlay opens a scene of its own, so it must be called outside any other; BeginScene
    // fails inside one.
    if (D3dFailed(device->BeginScene()))
        return;
    device->SetFVF(DX9_HUD_LINE_FVF);
    if (graph->frameLines.size() >= 2)
        device->DrawPrimitiveUP(D3DPT_LINELIST, (u32)graph->frameLines.size() / 2, graph->frameLines.data(),
                                sizeof(Dx9HudVertex));
    device->SetFVF(DX9_HUD_LINE_FVF);
    // A strip of n vertices makes n - 1 lines, so a plot too narrow for two samples draws nothing.
    for (const std::vector<Dx9HudVertex>& strip : graph->series)
        if (strip.size() >= 2)
            device->DrawPrimitiveUP(D3DPT_LINESTRIP, (u32)strip.size() - 1, strip.data(), sizeof(Dx9HudVertex));
    device->SetFVF(DX9_HUD_TEXT_FVF);
    Draw(device, graph->valueLabels);
    Draw(device, graph->headings);
    Draw(device, graph->seriesNames);
    Draw(device, graph->toggleNames);
    // The device holds a reference to a bound texture; unbinding lets the text's own release free
    // it.
    device->SetTexture(0, nullptr);
    device->EndScene();
}
