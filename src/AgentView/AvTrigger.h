// The agent view's timed events (triggers) on its own clock, and the pools of the small records
// the character view queues (actions and their effects).
//
//   IAgentView::CTrigger                  a timed event: delivered to an agent's view or a callback
//   TriggerCreate, TriggerCreateCallback  queue one (fire time = clock + delay)
//   TriggerUpdate                         advances the clock, fires what is due, earliest first
//   TriggerFire, TriggerDestroy           fire one now; drop one
//   TriggerClockReset, TriggerShutdown    clock to 0 (agent view start); free everything
//   TriggerGetClock, TriggerGetInfo       the clock; the table of trigger types
//   ActionCharCreate/Free, EffectCharCreate/Free, ActionPoolsShutdown   the record pools
//
// A fired trigger is removed and freed right after its delivery: a handler must not keep it; it
// may create triggers and destroy others. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"

constexpr u32 TRIGGER_TYPE_GADGET_ANIMATION    = 0;
constexpr u32 TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
constexpr u32 TRIGGER_TYPE_GHOST_DESTROY_START = 12;
constexpr u32 TRIGGER_TYPE_GADGET_IMPACT       = 14;
constexpr u32 TRIGGER_TYPE_GADGET_LAUNCH       = 15;
constexpr u32 TRIGGER_TYPE_SEQUENCE_CHANGE     = 17;
constexpr u32 TRIGGER_TYPE_ITEM_DROP           = 20;
constexpr u32 TRIGGER_TYPES                    = 22;

constexpr u32 ACTION_GHOST_CHANGE_SEQUENCE = 28;
constexpr u32 AV_ACTION_PAYLOAD_WORDS      = 6;

// What a trigger of each type waits for and how a flush treats it.
struct TriggerInfo {
    u32 event;      // the model sequence event whose time it waits for
    u32 animFlags;  // play flags the character view adds
    u32 flushFire;  // 1: a view flushing its pending work fires it instead of dropping it
};

namespace IAgentView {

struct ActionChar;

struct EffectChar {
    u32               code;
    u32               agentId;
    ActionChar*       action;
    TLink<EffectChar> queueLink;
    TLink<EffectChar> effectLink;
    u32               payload[AV_ACTION_PAYLOAD_WORDS];
};

struct ActionChar {
    ActionChar();
    u32               code = 0;
    u32               agentId = 0;
    float             time = 0;
    TLink<ActionChar> queueLink;
    TLink<ActionChar> sequenceLink;
    TLink<ActionChar> triggerLink;
    TList<EffectChar> effects;
    u32               payload[AV_ACTION_PAYLOAD_WORDS] = {};
};

class CTrigger;
using TriggerCallback = void (*)(CTrigger* trigger);

class CTrigger {
public:
    CTrigger();
    virtual ~CTrigger();  // leaves the queue when queued; the actions stay alive, unlinked

    TPriorityF64Early       m_queueLink;  // the queue's record; its value is the fire time
    float                   fireTime = 0;
    TLink<CTrigger>         listLink;     // the owner's trigger list
    u32                     agentId = 0;
    u32                     fired = 0;
    u32                     type = 0;
    TriggerCallback         callback = nullptr;
    u32                     value = 0;
    void*                   object = nullptr;
    TList<ActionChar>       actions;      // through ActionChar::triggerLink
};

}  // namespace IAgentView

constexpr i32 TRIGGER_LIST_OFFSET = LINK_OFFSET(IAgentView::CTrigger, listLink);

IAgentView::CTrigger* TriggerCreate(u32 type, float delay, u32 value, void* object, u32 agentId);
IAgentView::CTrigger* TriggerCreateCallback(u32 type, float delay, u32 value, void* object,
                                            IAgentView::TriggerCallback callback);
void   TriggerUpdate(float elapsed);
void   TriggerFire(IAgentView::CTrigger* trigger);
// Leaves the queue and its owner's list; freed unless it is being delivered now.
void   TriggerDestroy(IAgentView::CTrigger* trigger);
void   TriggerClockReset();
void   TriggerShutdown();
double TriggerGetClock();
u32    TriggerGetQueuedCount();
const TriggerInfo& TriggerGetInfo(u32 type);  // asserts "type < TRIGGER_TYPES"

IAgentView::ActionChar* ActionCharCreate();
void                    ActionCharFree(IAgentView::ActionChar* action);  // unlinks its effects (not freed)
IAgentView::EffectChar* EffectCharCreate();
void                    EffectCharFree(IAgentView::EffectChar* effect);
void                    ActionPoolsShutdown();
