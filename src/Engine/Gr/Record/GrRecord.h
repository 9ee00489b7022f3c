// The recording back end: a back end for tests that draws nothing and keeps every block of records
// it is handed, so that UI, scene and device tests can check what the core sends.
//
//   GrRecordInstall, GrRecordUninstall   put it in place of a back end id (and take it out)
//   GrRecordReset                        forget blocks, contexts, answers and pixels
//   GrRecordSetResult                    the answer to every record of a type
//   GrRecordSetReadPixels                the pixels handed to read-back callbacks
//   GrRecordSetObserver                  a function that sees each record as it executes
//   GrRecordSetDisplayModes              the display modes the adapter query lists
//   GrRecordSetAdapterFlags              the capability flags the adapter query reports (0)
//   GrRecordSetWindow                    the native window the window query answers (none)
//   GrRecordGetBlocks, GrRecordClearBlocks, GrRecordRecords   what was received
//   GrRecordHoldsId, GrRecordGetCallbacks, GrRecordHasContext  its state as a back end
//
// It behaves as a back end must: contexts are made by DDI_CMD_CREATE_CONTEXT (the core callback
// table is copied) and freed by DDI_CMD_DESTROY_CONTEXT; the adapter query and the context
// creation succeed; it asks the core for the ids it is shown (performance graphs, textures) through
// the callback table and forgets them on DDI_CMD_RELEASE; read-back calls the record's callback
// during the flush; a draw batch is stepped over with its items. Every record must hold at least
// its 8-byte header and lie within its block, else the process ends (a record of 0 bytes would
// loop a real back end). Answers 2 and 3 count as success as in every back end. One thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

#include <vector>

struct GrRecordBlock {
    u32             context;  // the device id; 0 for the queries that need no device
    u32             queue;    // GR_QUEUE_* it came from; GR_QUEUES when sent directly
    std::vector<u8> bytes;
};

void GrRecordInstall(u32 interfaceId);    // replaces that back end's entry and resets the recorder
void GrRecordUninstall(u32 interfaceId);  // the product's entry again
void GrRecordReset();
void GrRecordSetAdapterFlags(u32 flags);  // until the next reset
void GrRecordSetWindow(void* window);     // until the next reset
void GrRecordSetResult(u32 type, u32 result);  // until the next reset; DDI_RESULT_OK restores the default
// The back buffer read-back hands over (bits: the top row; a negative pitch: rows bottom-up);
// bits null makes the callback get no source.
void GrRecordSetReadPixels(const void* bits, u32 format, u32 width, u32 height, i32 pitch);
struct GrRecordDisplayMode {
    u32 width, height, colorBits, refreshRate;
};
// The modes listed by index (one mode, 640 x 480 x 32 at 60 Hz, after a reset).
void GrRecordSetDisplayModes(const GrRecordDisplayMode* modes, u32 count);
using GrRecordObserver = void (*)(u32 context, const DdiCmd* record);
void GrRecordSetObserver(GrRecordObserver observer);  // null: none

const std::vector<GrRecordBlock>& GrRecordGetBlocks();
void                              GrRecordClearBlocks();
std::vector<const DdiCmd*>        GrRecordRecords(const GrRecordBlock& block);  // the records of a block in order

bool                    GrRecordHasContext(u32 context);
const DdiCoreCallbacks* GrRecordGetCallbacks(u32 context);  // the copy made at its creation; null without one
bool                    GrRecordHoldsId(u32 context, u32 kind, u32 id);
