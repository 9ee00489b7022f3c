// The graphics core's test controls: back ends, clocks and the module-wide state tests put back.
//
//   GrDeviceSetBackEndForTest, GrDeviceResetChoiceForTest, GrDeviceSetClockForTest   the device
//   GrPerfResetForTest, GrPerfSetClockForTest           performance counters and their history
//   GrFontSetClockForTest, GrFontGetBusyForTest, IGrFontSetImageLimitForTest   fonts
//   GrLightResetForTest                                 light slots
//   GrTransformResetForTest, GrTransformGetMatrixIndexForTest   transform stacks
//   GrWindowSetQuitProcForTest                          the game window's quit
//   GrCombinerResetLogCountForTest, GrCombinerInstructionsForTest   the transform combiner
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrCombiner.h"

// Puts entry in place of the back end of interfaceId (1..3); null restores the product's entry.
void GrDeviceSetBackEndForTest(u32 interfaceId, DdiExecuteProc entry);
void GrDeviceResetChoiceForTest();             // forgets the cached probe result
void GrDeviceSetClockForTest(u64 (*clock)());  // file-time clock of the frame time; null: TimeGetFileTime

void GrPerfResetForTest();                   // counters 0, one history record at the clock's now
void GrPerfSetClockForTest(u32 (*clock)());  // millisecond clock of the history; null: TimeGetMs

void GrFontSetClockForTest(u32 (*clock)());  // null: TimeGetMs
void GrFontGetBusyForTest(u32* streak, u32* accumulated, u32* sheets);
void IGrFontSetImageLimitForTest(u32 bytes);  // GR_FONT_RANGE_IMAGE_BYTES until set

// Slots 0..31 in order without owners, frame count 0; no light may be alive.
void GrLightResetForTest();

// Every stack back to its start-up state (identity in slot 0, level 0).
void GrTransformResetForTest();
u32  GrTransformGetMatrixIndexForTest(u32 transform);

// What a close request or the last visible window's end does; null: EventPostQuit.
void GrWindowSetQuitProcForTest(void (*proc)());

void GrCombinerResetLogCountForTest();  // invalid transforms are logged again from the first
// The combiner's instruction words, for a test that breaks one on purpose.
inline TArray<u32>& GrCombinerInstructionsForTest(GrCombiner& combiner) {
    return const_cast<TArray<u32>&>(combiner.Instructions());
}
