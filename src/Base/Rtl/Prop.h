// Property contexts: per-game module state in numbered slots instead of globals.
//
//   PropContext                        24 module slots and the interactivity flag
//   PropRegisterSlot, PropRegisterSlotFree   a module's slot creator and destroyer
//   PropContextCreate, PropContextDestroy    a context with all its registered slots
//   PropContextGet, PropContextSet, GetContextSafe, PropIsDefault   the thread's current context
//   PropGetSlot, PropSetSlot, PropIsInteractive                      slots of the current context
//
// A thread runs inside at most one context at a time; a thread without one uses the static
// default context, whose slots are filled by the modules themselves and released at exit.
//
// Registration rule: a module registers its slot from a static registrar object that lives in
// the same .cpp file as the functions that read that slot. Static libraries link an object
// file only when one of its symbols is needed, so whatever uses the module then also links
// its registration; a registrar in a file of its own would be silently dropped.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 PROP_SLOTS = 24;

constexpr u32 PROP_SLOT_RANDOM    = 0;   // RandContext
constexpr u32 PROP_SLOT_TIME      = 1;   // TimeContext
constexpr u32 PROP_SLOT_AGENT     = 2;
constexpr u32 PROP_SLOT_EVENT     = 3;
constexpr u32 PROP_SLOT_MAP       = 5;   // no creator: the map module stores and clears it
constexpr u32 PROP_SLOT_TEXT      = 6;
constexpr u32 PROP_SLOT_FILECLI   = 8;   // destroyer only: the file-server client stores it
constexpr u32 PROP_SLOT_MSG       = 9;
constexpr u32 PROP_SLOT_ACCOUNT   = 10;
constexpr u32 PROP_SLOT_CHAR      = 11;
constexpr u32 PROP_SLOT_CINEMATIC = 12;
constexpr u32 PROP_SLOT_GADGET    = 14;
constexpr u32 PROP_SLOT_GUILD     = 15;
constexpr u32 PROP_SLOT_ITEM      = 16;
constexpr u32 PROP_SLOT_MISSION   = 17;
constexpr u32 PROP_SLOT_PARTY     = 19;
constexpr u32 PROP_SLOT_TRADE     = 22;

constexpr u32 PROP_CONTEXT_INTERACTIVE = 1;  // PropContextCreate: the context drives a window
constexpr u32 PROP_CONTEXT_EMPTY       = 2;  // PropContextCreate: run no creator

struct PropContext {
    void* slot[PROP_SLOTS];  // one opaque pointer per module; 0 = empty
    u32   notInteractive;    // 1 when created without PROP_CONTEXT_INTERACTIVE
};

using PropSlotCreator   = void* (*)();
using PropSlotDestroyer = void (*)(void* value);

// Static initialisers only. Creators run in ascending slot order, so a creator may use the
// slots below its own; destroyers run in descending order and may still use them too.
void PropRegisterSlot(u32 index, PropSlotCreator creator);             // index < PROP_SLOTS
u32  PropRegisterSlotFree(u32 index, PropSlotDestroyer destroyer);     // returns index

// Zero-filled context; runs the creators with the new context current (unless
// PROP_CONTEXT_EMPTY), then restores the caller's current context.
PropContext* PropContextCreate(u32 flags);
// Runs the destroyers of the non-empty slots inside the context, frees it. When it was the
// thread's current context the thread falls back to the default context. The default context,
// or a context current on the thread afterwards, asserts "context != GetContextSafe()".
void PropContextDestroy(PropContext* context);

PropContext* PropContextGet();                  // the thread's own context, or null (default)
void         PropContextSet(PropContext* context);  // null selects the default context
PropContext* GetContextSafe();                  // the thread's context, or the default context
bool         PropIsDefault();                   // true when the thread has no context of its own

void* PropGetSlot(u32 index);               // slot of GetContextSafe()
void  PropSetSlot(u32 index, void* value);  // slot of GetContextSafe()
bool  PropIsInteractive();                  // GetContextSafe() is interactive (default: true)
