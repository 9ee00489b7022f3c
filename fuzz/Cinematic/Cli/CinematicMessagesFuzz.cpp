// The cinematic messages from a server, in any order: the input is a list of steps, each an
// operation byte and its arguments, calling what the message handlers call (script chunks and
// the transfer's end, start, tokens, segments, resume, skip and skip count, the end request), with
// the game camera's frame updates and the leave-game reset between them. Nothing asserts, the
// pending general and camera events, the sound handles and the token additions never pass their
// bounds, a transfer never holds more than its cap, and the agent view is in cinematic mode
// exactly while a cinematic that has begun exists (entered once, left once).
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliContext.h"
#include "Cinematic/Cli/CinematicCliProcs.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Text/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

EventContext* s_cineContext = nullptr;
u32           s_cineNow     = 0;
i32           s_cineMode    = 0;  // the agent view's cinematic begins less its ends

void CineOnStart(const EventInfo*, const void*) {}

void CineTearDownAtExit() {
    FrameShutdown();
    EventContextClose();
    PropContextSet(nullptr);
    for (int n = 0; n < 10 && EventContextPump(s_cineContext, s_cineNow += 16); ++n) {
    }
}

// One event context with the frame system for the whole run: the broadcasts go to it. Agents
// 100 .. 103 have views.
void CineContext() {
    if (s_cineContext)
        return;
    EvtTestSetCreateBinding(0x7005);
    EventSetFrameRate(0);
    s_cineContext = EventContextCreate(CineOnStart, 0, nullptr, nullptr);
    ASSERT(s_cineContext);
    s_cineNow = s_cineContext->createTime;
    EventContextPump(s_cineContext, s_cineNow);
    PropContextSet(s_cineContext->prop);
    FrameInitForTest(1);
    static const CinematicCliAgentViewProcs s_av = [] {
        CinematicCliAgentViewProcs p{};
        p.cinematicBegin   = [] { ++s_cineMode; };
        p.cinematicEnd     = [] { --s_cineMode; };
        p.validate         = [](u32 agent) -> u32 { return agent >= 100 && agent < 104; };
        p.agentGetPosition = [](Vec3* out, u32 agent) -> Vec3* {
            *out = {(f32)agent, 1.0f, -10.0f};
            return out;
        };
        p.agentGetHeight = [](u32 agent) -> float { return (f32)agent; };
        return p;
    }();
    CinematicCliSetAgentViewProcs(&s_av);
    std::atexit(CineTearDownAtExit);
}

const char16_t* const s_tokenNames[] = {u"", u"name", u"\u0105", u"a very long token name that fills"};

void CineCheck() {
    const CiCliContext* context = CinematicCliGetContext();
    if (context->transfer.size() > CINE_TRANSFER_MAX)
        abort();
    if (context->script && (context->script->PendingGeneralEvents() > CINE_PENDING_EVENTS_MAX ||
                            context->script->PendingCameraEvents() > CINE_PENDING_CAMERA_MAX ||
                            context->script->m_sounds.Count() > CINE_SOUNDS_MAX ||
                            context->script->m_tokenKeys.Count() > CINE_TOKEN_ADDITIONS_MAX))
        abort();
    if (s_cineMode != (context->script && context->script->IsBegun() ? 1 : 0))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    CineContext();
    const uint8_t* at  = data;
    const uint8_t* end = data + size;
    const auto byte    = [&] { return at < end ? (u32)*at++ : 0u; };
    Vec3 position, lookAt;
    f32  fov   = 0;
    u32  flags = 0;
    while (at < end) {
        const u32 op = byte();
        switch (op % 12) {
            case 0: {  // a script chunk of the given length, cut where the input ends
                const u32 count = byte() + 1;
                const u32 take  = (u32)(end - at) < count ? (u32)(end - at) : count;
                if (take)
                    CinematicCliReceiveScript(take, at);
                at += take;
                break;
            }
            case 1: CinematicCliReceiveScript(0, nullptr); break;
            case 2: CinematicCliStart(op / 12 & 1); break;
            case 3: CinematicCliAddToken(byte() % 8, 98 + byte() % 8, s_tokenNames[op / 12 % 4]); break;
            case 4: CinematicCliPlaySegment(op / 12 % 2 ? byte() : byte() % 4); break;
            case 5: CinematicCliResume(); break;
            case 6: CinematicCliSkip(); break;
            case 7: CinematicCliSetSkipCount(byte(), byte()); break;
            case 8: CinematicCliRequestEnd(); break;
            case 9: CinematicCliRequestSkip(); break;
            case 10: CinematicCliReset(); break;
            default:
                for (u32 frames = op / 12 + 1; frames--;)
                    CinematicCliUpdate(0.25f, &position, &lookAt, &fov, &flags);
                break;
        }
        CineCheck();
    }
    CinematicCliReset();
    CineCheck();
    TextRecycleBuffers();
    return 0;
}
