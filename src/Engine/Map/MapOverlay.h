// Ground overlays: textured decals laid on the terrain or on a walkable prop surface (selection
// circles, area markers, shadows), each a reference-counted object behind an HMapOverlay handle.
//
//   Creation     MapOverlayCreateRect, MapOverlayCreateCircle (appended to the map's list)
//   Settings     MapOverlayHide, MapOverlayShow, MapOverlaySetColor, MapOverlaySetAlpha,
//                MapOverlaySetParams, MapOverlaySetPosition, MapOverlaySetScale, MapOverlaySetRect,
//                MapOverlaySetRadius, MapOverlaySetLayerTexture, MapOverlayGetLayerTexture
//   The list     MapOverlayListInit, MapOverlayListDestroy, MapOverlayListCollect (the main pass),
//                MapOverlayListRefresh (the camera moved)
//
// The geometry is cut out of the ground under a circle or a rotated rectangle at the first collect
// after a change (through the map's terrain and props procedures) and lifted half a unit. Each
// texture layer may pulse its alpha, pulse its size and spin. An overlay's handle is closed with
// HandleClose; every handle must be closed before its map is destroyed. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Services/AgentPoint.h"

#include <vector>

HANDLE_DECLARE(HMapOverlay);

constexpr u32 MAP_OVERLAY_KEY    = 0x6F76726C;  // 'ovrl'
constexpr u32 MAP_OVERLAY_PARAMS = 7;

// Layer flags.
constexpr u32 MAP_OVERLAY_PULSE_ALPHA = 0x01;
constexpr u32 MAP_OVERLAY_BLEND2      = 0x02;  // the second blend mode
constexpr u32 MAP_OVERLAY_PULSE_SIZE  = 0x04;
constexpr u32 MAP_OVERLAY_TEXARG      = 0x08;  // passed to the material's texture operation
constexpr u32 MAP_OVERLAY_SPIN        = 0x10;

// Layer parameters: alpha pulse depth, phase (s), frequency (Hz); size pulse depth, phase,
// frequency; spin rate (radians per second).
constexpr f32 MAP_OVERLAY_DEFAULTS[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

struct MapOverlayParam {
    u32 layerIndex;
    u32 param;  // < MAP_OVERLAY_PARAMS
    f32 value;
};

class CMapOverlay;
struct MapContext;

struct MapOverlayList {
    f64                       time       = 0.0;  // seconds of the render passes, 0 while empty
    std::vector<CMapOverlay*> list;              // in creation order
    u32                       refreshAll = 0;
};

void MapOverlayListInit(MapOverlayList* list);
void MapOverlayListDestroy(MapOverlayList* list);  // asserts "!m_list.Head()"
void MapOverlayListRefresh(MapOverlayList* list);  // every overlay rebuilds at the next collect
// Appends the model of every shown overlay with a non-zero alpha, rebuilding changed geometry
// and updating the layers' alpha and texture transforms for the list's time.
void MapOverlayListCollect(MapOverlayList* list, MapContext* map, f32 seconds, TArray<HGrModel>* models);

// On the loaded map. rect {x0, y0, x1, y1} relative to the position (asserts a valid, non-empty
// rectangle; x1, y1 are raised to at least x0 + 1, y0 + 1); flags may be null (all 0).
HMapOverlay MapOverlayCreateRect(const float rect[4], u32 layerCount, const HGrTexture* textures, const u32* flags);
HMapOverlay MapOverlayCreateCircle(f32 radius, u32 layerCount, const HGrTexture* textures, const u32* flags);  // radius at least 1
HGrTexture  MapOverlayGetLayerTexture(HMapOverlay overlay, u32 index);  // a new handle; asserts "index < m_count"
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, u32 argb);
void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha);
// Stores each value, then asserts "validated": pulse-alpha layers need 0 < depth <= 1, frequency
// >= 0 and all the same depth, phase and frequency; pulse-size layers 0 < depth <= 1, frequency >= 0.
void MapOverlaySetParams(HMapOverlay overlay, u32 count, const MapOverlayParam* params);
// rotation (sine, cosine); nothing happens when point and rotation are unchanged.
void MapOverlaySetPosition(HMapOverlay overlay, const AgentPoint* point, const float rotation[2]);
void MapOverlaySetScale(HMapOverlay overlay, f32 scale);  // asserts "scale <= 1.0f": the texture grows by 1 / scale
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
void MapOverlaySetRadius(HMapOverlay overlay, f32 radius);  // no minimum
void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layerIndex, HGrTexture texture);

// For tests: the overlay's model (null before its first build) and radius.
HGrModel MapOverlayGetModel(HMapOverlay overlay);
f32      MapOverlayGetRadius(HMapOverlay overlay);
