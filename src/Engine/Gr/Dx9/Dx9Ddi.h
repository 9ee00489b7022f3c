// The Direct3D 9 back end's entry: the graphics core hands it a device's command records.
//
//   Dx9DdiExecute    executes a block of records for a device id; the result of the last record
//   Dx9DdiDispatch   executes one record and says how far to step to the next
//   Dx9DdiContext, Dx9DdiContextSlots, Dx9DdiOwnerThread, Dx9DdiCallbacks   the entry's state (tests)
//
// One thread owns the back end at a time: the first caller takes it (compare-exchange) and a call
// from another thread is a broken invariant; the binding ends when the context table is empty.
// Results 2 and 3 are passed on as 0. The product finds no Direct3D 9 runtime here, so creation
// and the queries answer 5; tests install the Direct3D 9 layer's profile.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

struct Dx9Context;

u32 Dx9DdiExecute(u32 deviceId, u32 bytes, const DdiCmd* records);
u32 Dx9DdiDispatch(u32 deviceId, Dx9Context* context, const DdiCmd* record, u32 remaining, u32* advance);

Dx9Context*             Dx9DdiContext(u32 deviceId);
u32                     Dx9DdiContextSlots();
u32                     Dx9DdiOwnerThread();
const DdiCoreCallbacks& Dx9DdiCallbacks();  // the copy of the latest context creation's table
