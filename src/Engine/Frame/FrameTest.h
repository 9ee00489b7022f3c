// Test control of the frame system's drawing: what the render cache built, and the module
// state tests reset. Only tests include it.
#pragma once

#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameText.h"

// FrameInit without a device (nothing is bound; the device steps of a render are skipped); the
// handlers are registered in the active event context only when asked.
void  FrameInitForTest(int registerHandlers);
void  FrameResetForTest();  // after FrameShutdown: ids, UI scale, fonts, forms and clock as at program start
float FrameGetSmoothedForTest();
float FrameGetCarryForTest();
void  FrameFontClearForTest();   // forgets every definition and setting
void  FormClearForTest();        // forgets every form; no frame may be bound to one
void  FrameGamepadResetForTest();  // gamepad support off, the list of gamepad frames empty
void  FrameGamepadBindResetForTest();  // its part of bindings, modifiers, held buttons and pending taps and holds
void  FrameGamepadNavResetForTest();   // its part of navigation: layers, modal stack, focus target, pointer
void  FrameRouteResetForTest();  // the input routing's state and the key remapping back to identity

// The command list last built, the model list its draw commands index and the frames its
// viewport and 3-D commands name.
const FrameCommand* FrameCacheGetCommandsForTest(u32* count, const HGrModel** models, const FrameDrawEntry** refs);

// A font of the test's own for TextLayout (null: the frame fonts again): its line height, how
// many characters fit into a width and how wide they are, and optionally a model per line.
struct TextLayoutFontForTest {
    float height;
    void (*measure)(const char16_t* text, u32 count, float maxWidth, u32* chars, float* width);
    HGrModel (*build)(const char16_t* text, u32 count, const float4& rect, u32 argb, u32 effects);  // may be null
};
void TextLayoutSetFontForTest(const TextLayoutFontForTest* font);
u32  FrameTextPendingRequestsForTest();
u32  FrameNcPendingTitlesForTest();  // title and hotkey decodes not answered yet

// The cursors: a system cursor's image, the files loaded, the show counter, the shown image.
HGrTexture FrameCursorGetSystemTextureForTest(u32 cursor);
u32        FrameCursorCachedFilesForTest();
int        FrameCursorCounterForTest();
HGrTexture FrameCursorActiveTextureForTest();
void       FrameCursorResetForTest();  // with no frame left: counter, default cursor and pointer as at start

// The two values of a frame's layout item (FrameLayoutAdd leaves them 0): the offset or the
// explicit size, and the size the size flags read with an offset.
void FrameLayoutSetValuesForTest(FrameId frameId, u32 index, float2 value, float2 second);

// The creation value a frame's tooltip holds (its copy when it was copied), null without a tooltip.
const void* FrameGetTooltipParamForTest(FrameId frameId);

// The input routing's clock (double taps, mouse idle time); null: the real millisecond counter.
void FrameInputSetClockForTest(u32 (*clock)());
