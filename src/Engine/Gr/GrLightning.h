// Lightning effects: short-lived jagged bolts between source and target endpoints attached to a
// model (arcs between a weapon's tips, sparks from a hand to the ground). Each source fires bolts
// at its own period towards a randomly chosen allowed target; a bolt lives a random time within a
// range, has a jagged shape made by midpoint displacement that is regenerated at a fixed flicker
// rate, and is drawn as a camera-facing ribbon of textured, coloured quads through the
// dynamic-geometry interface (GrDynamic.h).
//
//   GR_LIGHTNING_*            shapes of endpoints and creation flags
//   GrLightningCreate, GrLightningAddSource, GrLightningAddTarget, GrLightningSetSource,
//   GrLightningSetTarget, GrLightningSetColors, GrLightningUpdate
//
// Randomness comes from OsRand in a fixed order of draws. Game thread only. A lightning handle is
// a dynamic-geometry handle (key 'grgm'); HandleClose drops it.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"

HANDLE_DECLARE(HGrLightning);

constexpr u32 GR_LIGHTNING_RING       = 0;  // a point on a horizontal circle around the position
constexpr u32 GR_LIGHTNING_HEMISPHERE = 1;  // a point on the half of a sphere facing the other end
constexpr u32 GR_LIGHTNING_SPHERE     = 2;  // a point on a sphere (inside a ball for radius min 0)

constexpr u32 GR_LIGHTNING_RANDOM_OFFSET = 0x1;  // each bolt's texture u gets its own random offset
constexpr u32 GR_LIGHTNING_MAX_TARGETS   = 32;

// An effect in one vertex group following modelGroup: bolts live life[0] .. life[1] seconds, their
// shapes regenerate frequency times a second (0: never), each of numSegments interior nodes (0 is
// repaired to 1 with an Error line) is displaced by up to jitter times the bolt's length; the
// ribbon is 2 halfWidth wide, one texture repeat covers textureLength units and scrolls
// textureScroll times a second of bolt age. Asserts "PropIsInteractive()".
HGrLightning GrLightningCreate(u32 modelGroup, const float life[2], float frequency, u32 numSegments,
                               float textureScroll, float textureLength, float halfWidth, float jitter, u32 flags);
// A source firing every period seconds (at least 0.01) at the targets of targetMask from a point of
// shape within range[0] .. range[1] of position. Returns its index.
u32  GrLightningAddSource(HGrLightning lightning, u32 shape, float period, const float range[2], const Vec3* position,
                          u32 targetMask);
// A target (at most 32: "m_targets.Count() < 32"); its index is the number of targets before it.
void GrLightningAddTarget(HGrLightning lightning, u32 shape, const float range[2], const Vec3* position);
// Replace an endpoint's settings and move it; live bolts from or to it move along.
void GrLightningSetSource(HGrLightning lightning, u32 index, u32 shape, float period, const float range[2],
                          const Vec3* position, u32 targetMask);
void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 shape, const float range[2], const Vec3* position);
// The colour ramp over a bolt's age: count keys of times and 0xAARRGGBB colours, sampled up to 16
// times over the longest life (one key, or a longest life of 0 or less, gives a single colour).
void GrLightningSetColors(HGrLightning lightning, u32 count, const float* times, const u32* colors);
// Ages bolts, flickers, and fires the sources of sourceMask at the targets of targetMask, as long
// as the bolts' vertices stay within 65,536 (16-bit indices); dt is limited to 1 s. Returns
// nonzero while any bolt is alive.
u32  GrLightningUpdate(HGrLightning lightning, float dt, u32 sourceMask, u32 targetMask);
