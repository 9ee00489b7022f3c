// Interface art helpers shared by the screens.
//
//   UiCreateQuadGeoset   a textured rectangle with several texture-coordinate sets
//   UiArtDrawSelection   the selected / highlighted border art around a rectangle
//   UiArtDrawBand        the loading screen's band: two caps and a stretched middle
//   UiArtDrawHeaderBar   the header bar of the login, account, pregame and creation screens
//   UiArtDrawPanel       the standard panel background: the bordered panel's art over a rectangle
//   UiPanelBorderProc    class of bordered panels (border art, margins, no hits on the border)
//   UiArtMarkerProc      class of the account screens' field markers
//   UiArtImageButtonProc class added to a button: three images for normal, hot and disabled
//
// The art comes from archive files (UI_ART_FILE_*). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

constexpr u32 UI_ART_FILE_HIGHLIGHTED = 122679;
constexpr u32 UI_ART_FILE_SELECTED = 122681;
constexpr u32 UI_ART_FILE_SELECTED_HIGHLIGHTED = 122683;
constexpr u32 UI_ART_FILE_BAND = 205455;
constexpr u32 UI_ART_FILE_HEADER_BAR = 164426;
constexpr u32 UI_ART_FILE_PANEL_BORDER = 164437;
constexpr u32 UI_ART_FILE_MARKER = 192402;
constexpr u32 UI_ART_FILE_IMAGE_BUTTON = 151338;

constexpr u32 UI_QUAD_MAX_TEX_SETS = 8;

// A rectangle of size {w, h} from (0, 0), two triangles (0 1 2, 1 3 2), with count texture sets:
// set k spans texPositions[k] to texPositions[k] + texSizes[k], its v growing downwards (vertex 0
// at (0, h) takes the position itself). Asserts "count <= UI_QUAD_MAX_TEX_SETS"; the caller
// closes the geometry set.
HGrGeoset UiCreateQuadGeoset(const float2* size, u32 count, const float2* texSizes, const float2* texPositions);

// Adds the selection art (16 x 16 border art in thirds) over rect grown by 2 on every side to the
// frame's layer; 0 and nothing drawn when neither flag is set, else 1. modelOut may be null.
int UiArtDrawSelection(FrameId frameId, const float4* rect, u32 layer, int selected, int highlighted,
                       HGrModel* modelOut);
// Adds the band, 128 units high along the lower edge of {0, 0, w, h}: a left cap of 384 (w / 2
// below 768), a middle stretched from one texture column and a mirrored right cap.
void UiArtDrawBand(FrameId frameId, const float2* size, u32 layer);
// Adds the header bar art over the top 64 units of {0, 0, w, h}.
void UiArtDrawHeaderBar(FrameId frameId, const float2* size, u32 layer);
// Adds the panel background (128 x 128 border art in thirds) over rect to the frame's layer; the
// bordered panel class draws it over its frame, screens such as the character kind page too.
void UiArtDrawPanel(FrameId frameId, const float4* rect, u32 layer);

u32 UiPanelBorderProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiArtMarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiArtImageButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2);
