// Event contexts: creation and destruction with their property context, the pump, the handling
// of one record, and the calls producers make from any thread.
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtFile.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

// Binds each event context's life to a slot of its property context and turns live, queued and
// replayed records into handler calls. CreateContext builds a context through the slot creator,
// then publishes and schedules it under s_eventLock. EventContextPump feeds records one at a time
// to EvtHandleRecord, which updates clock and flags, writes the log and dispatches. A quit record
// only sets a flag; the pump destroys the context at its end. s_eventLock covers the context
// count, the schedule queue and the teardown hook, while each context's signalLock covers its
// signals and finished sequences.
CCritSect                            s_eventLock;
u32                                  s_contextCount;
// The stores hold s_eventLock, so a quit cannot slip between CreateContext's check and its
// scheduling. The pump reads the flag without the lock.
std::atomic<u32>                     s_quitAll{0};
std::atomic<u32>                     s_sequence{0};
u32                                  s_frameRate;
u64                                  s_frameIntervalUs;
void                                 (*s_teardownHook)();
TPriQ<EventContext, TPriorityTimeId> s_schedQueue{LINK_OFFSET(EventContext, schedule)};
// Each use loads the hook into a local and tests that, so replacing it with null between test and
// call does no harm; a call already under way still finishes.
std::atomic<EventInputCollectProc>   s_inputCollect{nullptr};
std::atomic<EventInputStateProc>     s_inputState{EventDispatchedStateUpdate};
u32                                  s_testBinding;

EventContext::EventContext() : timers(LINK_OFFSET(EvtTimerNode, priority)) {
    for (TList<EvtHandlerNode>& list : handler)
        list.SetLinkOffset(LINK_OFFSET(EvtHandlerNode, link));
}

// The recorder was built by placement new in an ALLOC block, hence the explicit destructor call
// and FREE. The log is not saved here: DestroyContext must do that earlier, while the recorder
// exists.
EventContext::~EventContext() {
    if (source)
        source->Destroy();
    if (recorder) {
        recorder->~EventRecorder();
        FREE(recorder);
    }
    EvtFreeTimers(this);
    EvtFreeHandlers(this);
}

namespace {

// Set by the creating thread while PropContextCreate runs its slot creators, so that only
// property contexts made for an event context get one.
thread_local bool t_creating;

// Returns null for a property context that CreateContext did not ask for; ContextOf then answers
// null for it.
void* EventSlotCreate() {
    if (!t_creating)
        return nullptr;
    {
        std::lock_guard<CCritSect> hold(s_eventLock);
        // The first context switches the time source and installs the scheduler. Counting under
        // the lock pairs this with the reverse steps in EventSlotDestroy, so the two cannot
        // overlap.
        if (s_contextCount++ == 0) {
            TimeUseContexts();
            ExeIdleProcAdd(EventSchedulerIdleProc);
        }
    }
    void* block = ALLOCZERO(sizeof(EventContext));
    return new (block) EventContext();
}

// Ending one published interactive context ends them all: it sets the quit-all flag and wakes the
// others, whose next pump quits.
void EventSlotDestroy(void* value) {
    auto* context = (EventContext*)value;
    // A playback context whose log was rejected is still unpublished and skips this block, so the
    // other contexts live on.
    if (context->published && (context->flags & EVENT_CONTEXT_INTERACTIVE)) {
        void (*hook)();
        {
            std::lock_guard<CCritSect> hold(s_eventLock);
            // The hook is taken and cleared under the lock, so it runs once, and is called after
            // release, so it does not run with s_eventLock held.
            hook = s_teardownHook;
            s_teardownHook = nullptr;
        }
        if (hook)
            hook();
        std::lock_guard<CCritSect> hold(s_eventLock);
        // If the flag is already set, whoever set it has dealt with the waking.
        if (!s_quitAll.load(std::memory_order_relaxed)) {
            s_quitAll.store(1, std::memory_order_relaxed);
            EvtWakeAllLocked(context->lastPumpTime);
        }
    }
    {
        // Must come before the memory is freed, or the schedule queue would keep a link into a
        // dead block.
        std::lock_guard<CCritSect> hold(s_eventLock);
        if (context->schedule.IsLinked())
            s_schedQueue.Unlink(context);
    }
    context->~EventContext();
    FREE(context);

    std::lock_guard<CCritSect> hold(s_eventLock);
    ASSERT(s_contextCount);
    // The last context undoes the set-up of the first and ends the I/O pool's run. This counts
    // unpublished contexts too, so a rejected playback that was the only context also gets here.
    if (--s_contextCount == 0) {
        ExeIdleProcRemove(EventSchedulerIdleProc);
        TimeUseLiveClock();
        IoRequestQuit();
    }
}

struct CEventSlotRegistrar {
    CEventSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_EVENT, EventSlotCreate);
        PropRegisterSlotFree(PROP_SLOT_EVENT, EventSlotDestroy);
    }
} s_registrar;

EventContext* ContextOf(PropContext* prop) {
    return prop ? (EventContext*)prop->slot[PROP_SLOT_EVENT] : nullptr;
}

// Saves the log when still recording, then destroys the property context with the event
// context in it.
void DestroyContext(EventContext* context) {
    // An emptied recordPath means a write failed earlier; such a log is not saved.
    if (context->recorder && context->recordPath[0])
        context->recorder->SaveFile(context->recordPath);
    // Read out first, because PropContextDestroy frees the event context through EventSlotDestroy.
    PropContext* prop = context->prop;
    PropContext* current = PropContextGet();
    // The destroy runs with the dying property context current. The caller's one is put back
    // afterwards, but not when it was the dying one itself, as that pointer would then be stale.
    if (current != prop)
        PropContextSet(prop);
    PropContextDestroy(prop);
    if (current != prop)
        PropContextSet(current);
}

// Shared by live and playback creation; a non-null playbackPath selects playback. The calling
// thread's property context is the same on return as on entry.
EventContext* CreateContext(EventHandler startHandler, u32 extraBytes, const void* extraData,
                            const char16_t* recordPath, const char16_t* playbackPath) {
    PropContext* previous = PropContextGet();
    t_creating = true;
    PropContext* prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    t_creating = false;
    ASSERT_MSG(prop, "property");
    PropContextSet(prop);
    EventContext* context = ContextOf(prop);
    ASSERT(context);
    context->prop = prop;

    u32 now = ExeTimeGetMs();
    context->waitLimit = EVENT_ELAPSED_MAX_MS;
    context->flags = EVENT_CONTEXT_INTERACTIVE | (playbackPath ? EVENT_CONTEXT_PLAYBACK : 0);
    context->playback = playbackPath != nullptr;
    context->lastPumpTime = now;
    context->createTime = now;
    // Due at the creation time, so the first pump need not wait out a frame interval.
    context->schedule.Set(PriorityTimeId{now, EvtNextSequence()});
    context->mapId = 0;
    context->input.SetSourceMark(!context->playback);

    if (recordPath) {
        StrCopy(context->recordPath, recordPath, EVENT_PATH_CHARS);
        void* block = ALLOC(sizeof(EventRecorder));
        context->recorder = new (block) EventRecorder();
    }
    if (playbackPath) {
        context->source = EventPlaybackFileCreate(playbackPath);
        // A log that cannot be replayed is outside data: the source has logged why; nothing
        // was published, so the context goes without ending any other.
        if (!context->source->Attach(&context->replay)) {
            // Restored before the destroy, so that DestroyContext sees the caller's context as
            // current and puts that one back.
            PropContextSet(previous);
            DestroyContext(context);
            return nullptr;
        }
        context->flags |= EVENT_CONTEXT_LOG_ATTACHED;
    }

    // The start handler is registered before the context can be pumped, since EVENT_START is the
    // first thing a live pump handles. A playback context queues no start here; it comes from the
    // log.
    EvtRegister(context, EVENT_START, startHandler, 0);
    if (!context->playback) {
        EventStartHeader header = {ExeTimeGetFileTime(), now, extraBytes};
        context->input.Append(EVENT_START, sizeof(header), &header, extraBytes, extraData);
    }
    // Must precede publishing: once scheduled and unlocked, the context may be pumped, and even
    // destroyed, by a worker.
    PropContextSet(previous);

    {
        std::lock_guard<CCritSect> hold(s_eventLock);
        context->published = true;
        context->threadId = s_testBinding;
        // Flag test and scheduling share one lock section. A concurrent EventPostQuit therefore
        // either finds this context scheduled and wakes it, or has set the flag seen here.
        if (!s_quitAll.load(std::memory_order_relaxed)) {
            EvtScheduleLocked(context);
            return context;
        }
    }
    // Created while everything quits: no pump would ever end it.
    DestroyContext(context);
    return nullptr;
}

// Outside data reaches the handlers only in the shape the producers make: the variable records
// carry their headers, and the headers agree with the record's size.
constexpr u32 EVT_IME_CAND_HEADER    = 32;
constexpr u32 EVT_IME_READING_HEADER = 16;
constexpr u32 EVT_IME_COMP_HEADER    = 32;

// Copies the bytes because the offset need not be aligned. The caller checks the size first.
u32 ReadU32(const void* payload, u32 offset) {
    u32 value;
    std::memcpy(&value, (const u8*)payload + offset, sizeof(value));
    return value;
}

// Filters replayed records before they touch any state; EvtHandleRecord silently drops one that
// fails. Ids without a case pass unchecked here.
bool ReplayedPayloadIsSound(u32 id, u32 bytes, const void* payload) {
    switch (id) {
        case EVENT_START: {
            // A live start always stamps the calendar time; a start without it would run the
            // start handler with the context's clock never started.
            if (bytes < sizeof(EventStartHeader))
                return false;
            u64 startTime;
            std::memcpy(&startTime, payload, sizeof(startTime));
            return startTime && ReadU32(payload, offsetof(EventStartHeader, extraBytes)) == bytes - sizeof(EventStartHeader);
        }
        // The stated size must match exactly: a 20-byte record with a 12-byte header has to state
        // 8 data bytes.
        case EVENT_POST:
            return bytes >= sizeof(EventPostHeader) &&
                   ReadU32(payload, offsetof(EventPostHeader, bytes)) == bytes - sizeof(EventPostHeader);
        case EVENT_IME_CAND_CHANGE:
        case EVENT_IME_CAND_OPEN:
            return bytes >= EVT_IME_CAND_HEADER;
        case EVENT_IME_READING_SHOW:
            return bytes >= EVT_IME_READING_HEADER;
        // A byte count follows the 32-byte header, then that many bytes. A 46-byte record must
        // hold 10 at offset 32; 36 bytes is the minimum, with a count of 0.
        case EVENT_IME_COMP_TEXT:
            return bytes >= EVT_IME_COMP_HEADER + 4 &&
                   ReadU32(payload, EVT_IME_COMP_HEADER) == bytes - EVT_IME_COMP_HEADER - 4;
        default:
            return true;
    }
}

// Compares the logged counters with those the replay gathered since its last EVENT_RENDER reset
// them. A difference goes straight to EvtDispatch, bypassing EvtHandleRecord, so the mismatch
// event is not recorded. Its payload is the logged pair, then the replay's own pair.
void CheckRender(EventContext* context, const void* payload) {
    EventRenderSync logged;
    std::memcpy(&logged, payload, sizeof(logged));
    if (logged.first == context->renderCounters[0] && logged.second == context->renderCounters[1])
        return;
    u32 mismatch[4] = {logged.first, logged.second, context->renderCounters[0], context->renderCounters[1]};
    EvtDispatch(context, 0, EVENT_PLAYBACK_MISMATCH, sizeof(mismatch), mismatch, nullptr);
}

// Reads the slot of the context's own property context, whichever one is current on the thread.
TimeContext* OwnTimeContext(EventContext* context) {
    return (TimeContext*)context->prop->slot[PROP_SLOT_TIME];
}

// A replayed update moves the calendar clock on only as far as its last value: past it the
// clock would run back to 1601, or stop at 0, the unstarted clock every time reading refuses.
bool ReplayedUpdateKeepsCalendar(EventContext* context, const void* payload) {
    const u64 realTime = OwnTimeContext(context)->realTime;
    u32 elapsed;
    std::memcpy(&elapsed, payload, sizeof(elapsed));
    // Divides the room left rather than multiplying elapsed, so the test itself cannot overflow:
    // with room for 5.5 ms, 5 passes and 6 is refused. An unstarted clock passes, because
    // EvtHandleRecord does not advance it.
    return !realTime || elapsed <= (~0ull - realTime) / TIME_FILETIME_PER_MS;
}

}  // namespace

EventContext* EvtActive() {
    EventContext* context = ContextOf(PropContextGet());
    ASSERT(context);
    return context;
}

namespace {

constexpr u32 POST_SECRET_MAGIC = 0x52434553;  // "SECR"

// Sixteen bits are enough for the range because EventPostSecret asserts that the data stays below
// 65,536 bytes.
struct PostSecretTrailer {
    u32 magic;
    u16 offset;
    u16 bytes;
};
static_assert(sizeof(PostSecretTrailer) == 8);

// A queued EVENT_POST of EventPostSecret ends in a trailer past its counted data: bytes loses the
// trailer and secret points at the range in the queued record.
void SplitSecret(u32* bytes, const void* payload, u8** secret, u32* secretBytes) {
    EventPostHeader head;
    if (*bytes < sizeof(head) + sizeof(PostSecretTrailer))
        return;
    memcpy(&head, payload, sizeof(head));
    // A plain post counts everything after its header, so it fails here.
    if (head.bytes != *bytes - sizeof(head) - sizeof(PostSecretTrailer))
        return;
    PostSecretTrailer trailer;
    memcpy(&trailer, (const u8*)payload + sizeof(head) + head.bytes, sizeof(trailer));
    if (trailer.magic != POST_SECRET_MAGIC || (u32)trailer.offset + trailer.bytes > head.bytes)
        return;
    *bytes -= sizeof(PostSecretTrailer);
    *secret = (u8*)payload + sizeof(head) + trailer.offset;
    *secretBytes = trailer.bytes;
}

}  // namespace

// The order matters: replay checks, trailer removal, input state, built-in effects, log, handlers,
// wipe. Handlers thus see the clock and flags already updated, and the log and handlers never see
// the trailer.
void EvtHandleRecord(EventContext* context, u32 id, u32 bytes, const void* payload, int replayed, int source) {
    if (replayed && !ReplayedPayloadIsSound(id, bytes, payload))
        return;
    if (replayed && id == EVENT_UPDATE && !ReplayedUpdateKeepsCalendar(context, payload))
        return;
    // A live post with a secret: the trailer names the range, which the log gets as zeros.
    u8* secret = nullptr;
    u32 secretBytes = 0;
    if (id == EVENT_POST && !replayed)
        SplitSecret(&bytes, payload, &secret, &secretBytes);
    if (EventInputStateProc state = s_inputState.load(std::memory_order_acquire))
        state(id, payload, bytes);

    void* param = nullptr;
    switch (id) {
        case EVENT_UPDATE: {
            u32 elapsed;
            std::memcpy(&elapsed, payload, sizeof(elapsed));
            // A replayed log may step the clock before it started it; the clock waits for its start.
            if (OwnTimeContext(context)->realTime)
                context->gameTime = TimeContextAdvance(elapsed);
            break;
        }
        case EVENT_RENDER:
            // Timers run before the counters are cleared, so anything they add is not part of this
            // render's count. The handlers then receive the counters through param, and the
            // following EVENT_RENDER_SYNC carries the result.
            EvtRunTimers(context, context->gameTime);
            context->waitLimit = EVENT_ELAPSED_MAX_MS;
            context->renderCounters[0] = 0;
            context->renderCounters[1] = 0;
            param = context->renderCounters;
            break;
        case EVENT_START: {
            EventStartHeader header;
            std::memcpy(&header, payload, sizeof(header));
            // The clock is stamped once; a second start in a replayed log keeps the first.
            if (header.startTime && !OwnTimeContext(context)->realTime)
                TimeContextStart(header.startTime, header.startMs);
            // Unlike the calendar clock, game time is set again by a second start.
            context->gameTime = header.startMs;
            context->gameStart = header.startMs;
            context->flags |= EVENT_CONTEXT_STARTED;
            break;
        }
        case EVENT_QUIT:
            // Only a mark: the quit handlers still run below with the context intact, and
            // EventContextPump destroys it later.
            context->flags |= EVENT_CONTEXT_QUITTING;
            break;
        case EVENT_RENDER_SYNC:
            if (replayed)
                CheckRender(context, payload);
            break;
        default:
            break;
    }

    // The first character of recordPath doubles as the recording switch. A failed write clears it,
    // which stops further writes and the final save, while the recorder lives on until the
    // destructor.
    if (context->recorder && context->recordPath[0]) {
        bool written;
        if (secret) {
            // The log's copy with the secret range zeroed; the handlers below get the original.
            u8* copy = (u8*)ALLOC(bytes);
            memcpy(copy, payload, bytes);
            // secret points into payload, so its distance from the start is also the offset in the
            // copy.
            memset(copy + (secret - (const u8*)payload), 0, secretBytes);
            written = context->recorder->Write(id, bytes, copy, source);
            FREE(copy);
        } else {
            written = context->recorder->Write(id, bytes, payload, source);
        }
        if (!written)
            context->recordPath[0] = 0;
    }

    // Ids from EVENTS upwards are logged but reach no handler.
    if (id < EVENTS) {
        // The marks stay in the context after the dispatch, until the next one replaces them, so a
        // crash text shows what was dispatched last.
        context->flags = (context->flags & ~(EVENT_CONTEXT_CUR_REPLAYED | EVENT_CONTEXT_CUR_SOURCE)) |
                         (replayed ? EVENT_CONTEXT_CUR_REPLAYED : 0) | (source ? EVENT_CONTEXT_CUR_SOURCE : 0);
        u32 infoFlags = (replayed ? EVENT_INFO_REPLAYED : 0) | (source ? EVENT_INFO_SOURCE : 0);
        EvtDispatch(context, infoFlags, id, bytes, payload, param);
    }
    // Wipes the queued record itself. A handler that needs the secret later must take its own
    // copy.
    if (secret)
        OsSecureZero(secret, secretBytes);
}

// Records from the queue count as not replayed, and each brings its own source mark.
void EvtHandleInputQueue(EventContext* context) {
    EventQueueReader reader;
    context->input.BeginRead(&reader);
    u32 id, bytes;
    int source;
    while (const void* payload = context->input.ReadNext(&reader, &id, &bytes, &source))
        EvtHandleRecord(context, id, bytes, payload, 0, source);
    context->input.EndRead(&reader);
}

// Result 0 means the context has been freed and the caller must not touch it again.
u32 EventContextPump(EventContext* context, u32 now) {
    ASSERT(context);
    // The signed difference survives the wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10
    // gives 32. A clock that stepped back gives a negative value, which counts as 0, and long gaps
    // are cut to 600,000.
    i32 sinceLast = (i32)(now - context->lastPumpTime);
    u32 elapsed = sinceLast <= 0 ? 0 : (u32)sinceLast < EVENT_ELAPSED_MAX_MS ? (u32)sinceLast : EVENT_ELAPSED_MAX_MS;
    context->lastPumpTime = now;

    // Handlers and timers find their context through the current property context, so it is set
    // before anything runs and replaced on both exits.
    PropContext* previous = PropContextGet();
    PropContextSet(context->prop);
    // Playback contexts carry this flag too, so the collect hook is called for them as well.
    if (context->flags & EVENT_CONTEXT_INTERACTIVE) {
        if (EventInputCollectProc collect = s_inputCollect.load(std::memory_order_acquire))
            collect(context);
    }
    int source = !context->playback;

    // The quit-all flag outranks the rest: queued or replayed records still waiting are not
    // handled.
    if (s_quitAll.load(std::memory_order_acquire)) {
        EvtHandleRecord(context, EVENT_QUIT, 0, nullptr, 0, source);
    } else if (context->playback && EvtReplayHasData(context)) {
        EvtReplay(context);
    } else if (context->playback) {
        // The log has run out, so the playback context ends itself.
        EvtHandleRecord(context, EVENT_QUIT, 0, nullptr, 0, 0);
    } else if (!(context->flags & EVENT_CONTEXT_STARTED)) {
        // Until EVENT_START has been handled there is no started clock to advance, so the first
        // live pump only reads the queue, without update or render.
        EvtHandleInputQueue(context);
    } else {
        // The update comes first so that queued records are handled at the new game time, and the
        // render last so that it shows their effects.
        EvtHandleRecord(context, EVENT_UPDATE, sizeof(elapsed), &elapsed, 0, source);
        EvtHandleInputQueue(context);
        if (!(context->flags & EVENT_CONTEXT_QUITTING)) {
            EvtHandleRecord(context, EVENT_RENDER, sizeof(elapsed), &elapsed, 0, source);
            // Read after the render handlers have counted. In a recorded log, this is the record
            // that CheckRender compares on replay.
            EventRenderSync sync = {context->renderCounters[0], context->renderCounters[1]};
            EvtHandleRecord(context, EVENT_RENDER_SYNC, sizeof(sync), &sync, 0, source);
        }
    }

    if (context->flags & EVENT_CONTEXT_QUITTING) {
        // If the caller was already inside this context, null is set instead, so that
        // DestroyContext does not restore a destroyed property context.
        PropContextSet(previous == context->prop ? nullptr : previous);
        DestroyContext(context);
        return 0;
    }
    PropContextSet(previous);
    return 1;
}

// ---- Interface -----------------------------------------------------------------------------------
EventContext* EventContextCreate(EventHandler startHandler, u32 startExtraBytes, const void* startExtraData,
                                 const char16_t* recordPath) {
    ASSERT_MSG(!PropContextGet(), "!PropContextGet()");
    ASSERT_MSG(startHandler, "createHandler");
    ASSERT(!startExtraBytes || startExtraData);
    return CreateContext(startHandler, startExtraBytes, startExtraData, recordPath, nullptr);
}

EventContext* EventContextCreatePlayback(EventHandler startHandler, const char16_t* playbackPath) {
    ASSERT_MSG(PropIsDefault(), "PropIsDefault()");
    ASSERT_MSG(startHandler, "createHandler");
    ASSERT_MSG(playbackPath, "recordFilename");
    return CreateContext(startHandler, 0, nullptr, nullptr, playbackPath);
}

EventContext* EventContextGetActive() {
    PropContext* prop = PropContextGet();
    ASSERT_MSG(prop, "PropContextGet()");
    EventContext* context = ContextOf(prop);
    ASSERT(context);
    return context;
}

u32 EventContextIsPlayback() {
    return EvtActive()->playback ? 1 : 0;
}

void EventContextSetMapId(u32 mapId) {
    EvtActive()->mapId = mapId;
}

void EventContextClose() {
    EventContext* context = EvtActive();
    // Queued before the wake, so the pump that the wake brings on finds the quit record.
    context->input.Append(EVENT_QUIT, 0, nullptr);
    EvtWake(context, ExeTimeGetMs());
}

// Each woken context quits in its next pump, and the last EventSlotDestroy then ends the I/O pool.
// With no context alive nobody would do so, hence the direct IoRequestQuit.
void EventPostQuit() {
    EventContext* own = ContextOf(PropContextGet());
    // Code running inside a replay cannot end the other contexts this way.
    if (own && own->playback)
        return;
    {
        std::lock_guard<CCritSect> hold(s_eventLock);
        s_quitAll.store(1, std::memory_order_release);
        if (s_contextCount)
            EvtWakeAllLocked(ExeTimeGetMs());
        else
            IoRequestQuit();
    }
    // A small window's modal loop (the install choice, a dialog of the start) ends too, also
    // when it waits for a message.
    OsWindowPostQuit();
}

bool EventIsQuitPosted() {
    return s_quitAll.load(std::memory_order_acquire) != 0;
}

u32 EventPostSecret(EventContext* context, u32 target, u32 code, const void* data, u32 bytes, u32 secretOffset,
                    u32 secretBytes) {
    ASSERT(context);
    ASSERT(data);
    ASSERT_MSG(bytes < 65536 && secretOffset + secretBytes <= bytes, "secretOffset + secretBytes <= bytes");
    // A playback context reports success but queues nothing, so callers behave as they would live.
    if (context->playback && target == 0)
        return 1;
    const PostSecretTrailer trailer = {POST_SECRET_MAGIC, (u16)secretOffset, (u16)secretBytes};
    const u32 sizes[2] = {bytes, (u32)sizeof(trailer)};
    const void* pieces[2] = {data, &trailer};
    // The last argument tells AppendPost how many trailing bytes to leave out of the header's
    // count; SplitSecret recognises the trailer by that difference.
    return context->input.AppendPost(target, code, 2, sizes, pieces, sizeof(trailer)) ? 1 : 0;
}

u32 EventPost(EventContext* context, u32 target, u32 code, const void* data, u32 bytes) {
    ASSERT(context);
    ASSERT(!bytes || data);
    if (context->playback && target == 0)
        return 1;
    const void* pieces[1] = {data};
    // With no bytes, no piece is passed, so data may then be null.
    return context->input.AppendPost(target, code, bytes ? 1 : 0, &bytes, pieces) ? 1 : 0;
}

void EventSignal(EventContext* context, u32 signalId) {
    ASSERT(context);
    if (!context->playback) {
        context->input.Append(EVENT_SIGNAL, sizeof(signalId), &signalId);
        return;
    }
    bool awaited;
    {
        // Setting the bit and comparing awaited share one lock section. The wake follows after
        // release and only when the replay waits for this very signal; otherwise the bit stays set
        // for later.
        std::lock_guard<CCritSect> hold(context->signalLock);
        context->signals.SetBits(signalId, 1, 1);
        awaited = context->awaited.load(std::memory_order_acquire) == signalId;
    }
    if (awaited)
        EvtWake(context, ExeTimeGetMs());
}

// Keeps doneSequences sorted and free of duplicates by a lower-bound search. With {3, 7, 9},
// sequence 8 ends at index 2 and goes in before 9, while 7 ends at index 1 and is not added again.
void EventSetSequenceDone(EventContext* context, u32 sequence) {
    ASSERT(context);
    {
        std::lock_guard<CCritSect> hold(context->signalLock);
        TArray<u32>& done = context->doneSequences;
        u32 lo = 0, hi = done.Count();
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            if (done[mid] < sequence)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == done.Count() || done[lo] != sequence)
            done.Insert(lo, sequence);
    }
    // Runs after the mark is stored and signalLock released, since EventSignal takes that lock
    // itself on a playback context. A repeated sequence is signalled again.
    EventSignal(context, sequence);
}

// The same search as in EventSetSequenceDone, which relies on the sorted order kept there.
u32 EventIsSequenceDone(EventContext* context, u32 sequence) {
    ASSERT(context);
    std::lock_guard<CCritSect> hold(context->signalLock);
    const TArray<u32>& done = context->doneSequences;
    u32 lo = 0, hi = done.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (done[mid] < sequence)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < done.Count() && done[lo] == sequence ? 1 : 0;
}

u32 EventQueueInput(EventContext* context, u32 id, const void* payload, u32 bytes) {
    ASSERT(context);
    // Checked before the id is narrowed to 16 bits for the queue.
    ASSERT(id < EVENT_RECORD_IDS);
    return context->input.Append((u16)id, bytes, payload) ? 1 : 0;
}

void EventSetInputCollectProc(EventInputCollectProc proc) {
    s_inputCollect.store(proc, std::memory_order_release);
}

void EventSetInputStateProc(EventInputStateProc proc) {
    s_inputState.store(proc, std::memory_order_release);
}

u32 EventFormatGameContext(char* out, u32 chars, u32 now) {
    EventContext* context = ContextOf(PropContextGet());
    if (!context || !(context->flags & EVENT_CONTEXT_INTERACTIVE) || !chars)
        return 0;
    // The unsigned difference tolerates one counter wrap, but the text starts again from zero
    // after about 49.7 days. For 3,725,000 ms it shows 01:02:05; hours are not cut at 24.
    u32 seconds = (now - context->createTime) / 1000;
    return StrPrintf(out, chars, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n", context->mapId,
                     context->flags, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Affects contexts published afterwards; existing ones keep their thread.
void EvtTestSetCreateBinding(u32 threadId) {
    std::lock_guard<CCritSect> hold(s_eventLock);
    s_testBinding = threadId;
}

// Needed between tests because the quit-all flag stays set once a published context has ended, and
// CreateContext would then destroy each new context at once.
void EvtTestReset() {
    std::lock_guard<CCritSect> hold(s_eventLock);
    ASSERT(!s_contextCount);
    s_quitAll.store(0, std::memory_order_relaxed);
    OsWindowResetQuitForTest();
}
