// The OpenGL ES 3 back end's entry: the graphics core hands it a device's command records.
//
//   GlDdiExecute    executes a block of records for a device id; the result of the last record
//   GlDdiDispatch   executes one record and says how far to step to the next
//   GlDdiContext    the context of a device id, null when none (tests)
//
// One thread owns the back end at a time: the first caller takes it (compare-exchange) and a call
// from another thread is a broken invariant; the binding ends when the last context is gone.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

struct GlContext;

u32 GlDdiExecute(u32 deviceId, u32 bytes, const DdiCmd* records);
u32 GlDdiDispatch(u32 deviceId, GlContext* context, const DdiCmd* record, u32 remaining, u32* advance);

GlContext* GlDdiContext(u32 deviceId);
u32        GlDdiContextSlots();  // length of the context table
u32        GlDdiOwnerThread();   // 0 when no thread owns the back end
