// Streak trails: the fading ribbon a moving edge leaves behind (a weapon swing, a projectile's
// trail). Each emitter of a streak object is handed the edge's two end points every frame, drops a
// cross-section (a node) at a fixed period of time or of distance travelled, lets the nodes drift
// with their velocities and fade over their lifetime, and is drawn as a strip of textured, coloured
// quads through the dynamic-geometry interface (GrDynamic.h).
//
//   GR_STREAK_*               emitter flags
//   GrStreakCreate, GrStreakAddEmitter, GrStreakSetEmitterColor, GrStreakUpdateEmitter,
//   GrStreakUpdateBounds
//
// Game thread only. A streak handle is a dynamic-geometry handle (key 'grgm'); HandleClose drops it.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"

HANDLE_DECLARE(HGrStreak);

constexpr u32 GR_STREAK_OPAQUE      = 0x1;  // alpha stays 255 instead of fading with life
constexpr u32 GR_STREAK_ABSOLUTE_U  = 0x2;  // texture u follows the node's drop time, not its age
constexpr u32 GR_STREAK_BY_DISTANCE = 0x4;  // the emitter's clock runs by the distance end point A moves

// A streak object with one vertex group following modelGroup. Asserts "PropIsInteractive()".
HGrStreak GrStreakCreate(u32 modelGroup);
// A new emitter: nodes live lifeTime, one dropped every dropPeriod (seconds, or units with
// GR_STREAK_BY_DISTANCE); the texture repeats textureScale times over a lifetime. Its ring holds
// ceil(lifeTime / dropPeriod) + 3 nodes. Asserts both positive. Returns its index.
u32  GrStreakAddEmitter(HGrStreak streak, float lifeTime, float dropPeriod, float textureScale, u32 flags);
void GrStreakSetEmitterColor(HGrStreak streak, u32 index, const u32* color);  // 0xAARRGGBB; 0xFFFFFFFF at first
// Advances emitter index by dt seconds with the edge's end points and velocities (object space).
void GrStreakUpdateEmitter(HGrStreak streak, u32 index, float dt, const Vec3* posA, const Vec3* velA, const Vec3* posB,
                           const Vec3* velB);
// The object's bound becomes the union of the emitters' node bounds (empty without nodes).
void GrStreakUpdateBounds(HGrStreak streak);
