// Post-processing: the frame's world models drawn through off-screen surfaces and combined into
// the back buffer with screen-space effects.
//
//   Bases      PostProcSetBloom, PostProcSetTintBase, PostProcReset (the environment's blend)
//   Frame      PostProcUpdate, PostProcRender
//
// Only the entries the map and its environment call exist yet, as stand-ins with their final
// signatures (docs/stand-ins.md): the bases are kept, the update does nothing and a render clears
// and draws the lists straight into the current target. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"

void PostProcSetBloom(f32 amount, bool addSmooth);  // the bloom base
// The tint base: amount, colour (B, G, R bytes) and saturation.
void PostProcSetTintBase(f32 tintAmount, const u8 colour[3], f32 saturation);
void PostProcReset();            // bases back to none (no bloom, no tint, full saturation)
void PostProcUpdate(f32 seconds);
// Draws scene (and overlay when given) for the frame; clear: first clear colour and depth with
// clearColour (ARGB).
void PostProcRender(const TArray<HGrModel>* scene, const TArray<HGrModel>* overlay, bool clear, u32 clearColour);

// The kept bases, for the callers' tests.
struct PostProcBases {
    f32  bloom;
    bool bloomAddSmooth;
    f32  tintAmount;
    f32  saturation;
    f32  tint[3];  // R, G, B in 0..1
};
const PostProcBases* PostProcGetBases();
