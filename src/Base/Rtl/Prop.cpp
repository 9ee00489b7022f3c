/*
 * Keeps a table of slots per context and picks the context by thread. A thread-local pointer holds
 * the thread's current context; while it is null, slot reads and writes go to one shared default
 * context. Creators and destroyers are registered by slot index for all contexts, and creating or
 * destroying a context makes it current while they run.
 */
#include "Base/Rtl/Prop.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

namespace {

// Written by static initialisers only, read afterwards without a lock.
PropSlotCreator   s_creator[PROP_SLOTS];
PropSlotDestroyer s_destroyer[PROP_SLOTS];

PropContext s_defaultContext;

thread_local PropContext* s_current = nullptr;

// Releases the default context's slots after main returns.
struct CPropDefaultTeardown {
    ~CPropDefaultTeardown() {
        // The thread running this must have no context set, so that destroyers calling PropGetSlot
        // reach the default context's slots.
        PropContext* context = GetContextSafe();
        ASSERT(context == &s_defaultContext);
        for (u32 slot = PROP_SLOTS; slot-- > 0;) {
            PropSlotDestroyer destroyer = s_destroyer[slot];
            if (destroyer && s_defaultContext.slot[slot]) {
                destroyer(s_defaultContext.slot[slot]);
                s_destroyer[slot] = nullptr;
            }
        }
    }
} s_defaultTeardown;

}  // namespace

void PropRegisterSlot(u32 index, PropSlotCreator creator) {
    ASSERT(index < PROP_SLOTS);
    s_creator[index] = creator;
}

u32 PropRegisterSlotFree(u32 index, PropSlotDestroyer destroyer) {
    ASSERT(index < PROP_SLOTS);
    s_destroyer[index] = destroyer;
    return index;
}

PropContext* PropContextCreate(u32 flags) {
    auto* context = (PropContext*)MemAlloc(sizeof(PropContext), MEM_FLAG_ZERO, __FILE__, __LINE__);
    context->notInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;
    PropContext* previous = PropContextGet();
    // Creators run in rising slot order and see the new context: one may read the slots below its
    // own, while those above are still null.
    PropContextSet(context);
    if (!(flags & PROP_CONTEXT_EMPTY)) {
        for (u32 slot = 0; slot < PROP_SLOTS; ++slot) {
            if (s_creator[slot])
                context->slot[slot] = s_creator[slot]();
        }
    }
    PropContextSet(previous);
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context);
    // Caught before the destroyers run: they must never see the default context's slots,
    // which live until the exit teardown.
    ASSERT_MSG(context != &s_defaultContext, "context != GetContextSafe()");
    PropContext* previous = PropContextGet();
    PropContextSet(context);
    // Falling order, so a slot's destroyer can still use the lower slots its creator may have
    // relied on.
    for (u32 slot = PROP_SLOTS; slot-- > 0;) {
        if (s_destroyer[slot] && context->slot[slot])
            s_destroyer[slot](context->slot[slot]);
    }
    // A thread that destroys its own current context falls back to the default instead of keeping
    // a pointer to the freed block.
    PropContextSet(previous == context ? nullptr : previous);
    ASSERT(context != GetContextSafe());
    MemFree(context);
}

PropContext* PropContextGet() {
    return s_current;
}

void PropContextSet(PropContext* context) {
    s_current = context;
}

PropContext* GetContextSafe() {
    PropContext* context = s_current;
    return context ? context : &s_defaultContext;
}

bool PropIsDefault() {
    return !s_current;
}

void* PropGetSlot(u32 index) {
    ASSERT(index < PROP_SLOTS);
    return GetContextSafe()->slot[index];
}

void PropSetSlot(u32 index, void* value) {
    ASSERT(index < PROP_SLOTS);
    GetContextSafe()->slot[index] = value;
}

bool PropIsInteractive() {
    return GetContextSafe()->notInteractive == 0;
}
