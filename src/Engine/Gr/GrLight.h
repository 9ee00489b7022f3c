// Lights and light zones: directional lights (sun, fill lights) and omni lights (points with a
// range) live in zones; the device asks, per model, which lights reach the model's bounds, and the
// lights take the back end's 32 numbered light slots on demand, least recently used first, sending
// their data (DDI_CMD_SET_LIGHT) whenever they take one.
//
//   HGrLight, HGrLightZone   handles ('grlt', 'grlz')
//   Lights      GrLightCreate, GrLightCreateInZone, GrLightEnable, GrLightDisable, GrLightSetColor,
//               GrLightSetDualColor, GrLightSetDirection, GrLightSetPosition, GrLightSetRange
//   Zones       GrLightZoneCreate, GrLightZoneSetPartition, GrLightZoneSetCurrent,
//               GrLightZoneResetCurrent, GrLightZoneGetCurrent, GrLightZoneClone,
//               IGrLightZoneFromHandle, IGrLightZoneAddRef, IGrLightZoneRelease
//   Device      GrLightSelect, GrLightResetSlots, GrLightEndFrame, GrLightGetBatchWord
//
// A zone keeps its lights in a list (directional lights at the head, omni lights at the tail);
// with a partition, omni lights of finite range are entered in its cells instead. Lights made
// without a zone go into the default zone, made by the first GrLightCreate; a zone made with
// GR_LIGHT_ZONE_EXCLUSIVE does not add the default zone's lights. Colours are stored as
// (r, g, b) / 255 x intensity; DDI_CMD_SET_LIGHT carries each colour blue first, as the back ends
// read it. Game thread only; creation asserts "PropIsInteractive()".
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/GrBound.h"

HANDLE_DECLARE(HGrLight);
HANDLE_DECLARE(HGrLightZone);

constexpr u32 GR_HANDLE_KEY_LIGHT      = HandleKey("grlt");
constexpr u32 GR_HANDLE_KEY_LIGHT_ZONE = HandleKey("grlz");

constexpr u32 GR_LIGHT_DIRECTIONAL = 0;
constexpr u32 GR_LIGHT_OMNI        = 1;
constexpr u32 GR_LIGHTTYPES        = 2;

constexpr u32 GR_LIGHT_ZONE_EXCLUSIVE = 0x1;  // the default zone's lights are not added
constexpr u32 GR_LIGHT_SLOTS          = 32;   // light slots of the back ends; also "no slot"

class CIGrLightZone;

// ---- Lights ----------------------------------------------------------------------------------------
// A light of type GR_LIGHT_* in the default zone (made, and made current when there is none, on
// first use) or in the given zone (asserts "zonePtr"). Enabled; no direction or position yet;
// near and far distance +infinity (not attenuated). Asserts "type < GR_LIGHTTYPES".
HGrLight GrLightCreate(u32 type, const u8 rgb[3], float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u8 rgb[3], float intensity);
void GrLightEnable(HGrLight light);   // nothing when enabled; else back into its zone
void GrLightDisable(HGrLight light);  // nothing when disabled; else out of its zone's list and partition
void GrLightSetColor(HGrLight light, const u8 rgb[3], float intensity);      // rgb / 255 x intensity
void GrLightSetDualColor(HGrLight light, const u8 rgb[3], float intensity);  // the second colour
// Directional lights only; with worldSpace rotated by the world transform's top. Stored normalised.
void GrLightSetDirection(HGrLight light, const Vec3* direction, bool worldSpace);
// Omni lights only; with worldSpace transformed by the world transform's top. The same position
// again changes nothing.
void GrLightSetPosition(HGrLight light, const Vec3* position, bool worldSpace);
// Omni lights only; farDist is the light's range (+infinity: everywhere).
void GrLightSetRange(HGrLight light, float nearDist, float farDist);

// ---- Zones -----------------------------------------------------------------------------------------
HGrLightZone GrLightZoneCreate(u32 flags);  // GR_LIGHT_ZONE_* bits
// Builds a partition over area {x0, y0, x1, y1} with cells of 96 x cellParam units for the zone
// (null: the default zone, which must exist) and enters every omni light of finite range in it.
void GrLightZoneSetPartition(HGrLightZone zone, const float area[4], u32 cellParam);
void GrLightZoneSetCurrent(HGrLightZone zone);  // models made without a zone take the current one
void GrLightZoneResetCurrent();                 // the default zone becomes current
CIGrLightZone* GrLightZoneGetCurrent();         // no reference added; null when there is none
// A new zone with the flags and partition area of the source and a copy of each of its lights
// (enabled as the source's); the zone owns the copies. The caller holds the one reference.
CIGrLightZone* GrLightZoneClone(CIGrLightZone* zone);
CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone);  // asserts "zonePtr"; no reference added
void IGrLightZoneAddRef(CIGrLightZone* zone);
void IGrLightZoneRelease(CIGrLightZone* zone);  // the last reference (and light) ends the zone

// ---- The device's side -----------------------------------------------------------------------------
// Selects the lights that reach bounds: from extraZone (when given), then from zone (null: the
// current zone; none: stop), then from the default zone unless the zone examined is the default
// zone or exclusive. Each light takes a slot (queuing DDI_CMD_SET_LIGHT on the device when it
// had none) and sets its bit in *lightMask (cleared first) and *usedMask. Omni lights need
// includeOmni. False as soon as no slot outside *usedMask is left for a light.
bool GrLightSelect(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound* bounds,
                   bool includeOmni, u32* lightMask, u32* usedMask);
// Every light is sent again when it is used next (the device's flushes, frame ends, pixel reads
// and render-target changes).
void GrLightResetSlots();
// Adds the frame's largest count of lights selected for one model to GR_COUNTER_LIGHT_UPDATES.
void GrLightEndFrame();
u32  GrLightGetBatchWord();  // the word the device stores with each draw batch: 0

// ---- Tests -----------------------------------------------------------------------------------------
struct GrLightInfo {
    u32   type;
    float color[3];
    float dualColor[3];
    Vec3  vector;
    float nearDist, farDist;
    bool  enabled;
    u32   slot;           // the last slot it held
    bool  ownsSlot;       // still that slot's owner
    bool  inList;         // in its zone's list
    bool  inPartition;    // entered in its zone's partition
};
void GrLightGetInfo(HGrLight light, GrLightInfo* info);
u32  GrLightGetLiveCount();      // lights alive
u32  GrLightZoneGetLiveCount();  // zones alive
CIGrLightZone* GrLightZoneGetDefault();
u32  GrLightGetSlotOrder(u32 order[GR_LIGHT_SLOTS]);
