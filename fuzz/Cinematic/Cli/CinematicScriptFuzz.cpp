// Cinematic scripts from a server: the input is the script's bytes. The script is read, gets a
// few character tokens (some with views, some without), begins, plays every segment it has and
// runs 60 seconds of its clock in frame steps, with the camera's output and the post-processing
// each frame; then it is skipped and deleted. Nothing asserts, the pending general and camera
// events and the sound handles never pass their bounds, and the post-processing blend stays a
// number.
#include "Cinematic/Cli/CiCliScript.h"
#include "Cinematic/Cli/CinematicCliProcs.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcTest.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

EventContext* s_context = nullptr;
u32           s_now     = 0;

void OnStart(const EventInfo*, const void*) {}

void TearDownAtExit() {
    FrameShutdown();
    EventContextClose();
    PropContextSet(nullptr);
    for (int n = 0; n < 10 && EventContextPump(s_context, s_now += 16); ++n) {
    }
}

// One event context with the frame system for the whole run: the scripts' broadcasts go to it.
void Context() {
    if (s_context)
        return;
    EvtTestSetCreateBinding(0x7004);
    EventSetFrameRate(0);
    s_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
    ASSERT(s_context);
    s_now = s_context->createTime;
    EventContextPump(s_context, s_now);
    PropContextSet(s_context->prop);
    FrameInitForTest(1);
    // Agents 100 .. 103 have views that move with every question.
    static const CinematicCliAgentViewProcs s_av = [] {
        CinematicCliAgentViewProcs p{};
        p.validate         = [](u32 agent) -> u32 { return agent >= 100 && agent < 104; };
        p.agentGetPosition = [](Vec3* out, u32 agent) -> Vec3* {
            static f32 s_step = 0;
            s_step += 1.0f;
            *out = {(f32)agent + s_step, -s_step, -10.0f};
            return out;
        };
        p.agentGetHeight = [](u32 agent) -> float { return (f32)agent; };
        return p;
    }();
    CinematicCliSetAgentViewProcs(&s_av);
    std::atexit(TearDownAtExit);
}

void CheckBound(const CiCliScript& script) {
    if (script.PendingGeneralEvents() > CINE_PENDING_EVENTS_MAX)
        abort();
    if (script.PendingCameraEvents() > CINE_PENDING_CAMERA_MAX || script.m_sounds.Count() > CINE_SOUNDS_MAX ||
        script.PendingCameraEvents() !=
            script.m_angleEvents.Count() + script.m_fovEvents.Count() + script.m_lookAtEvents.Count())
        abort();
}

// The post-processing the script drives, one frame on.
void CheckPostProc() {
    PostProcUpdate(0.1f);
    const PostProcState* state = PostProcGetStateForTest();
    if (!std::isfinite(state->fadeCurrent) || !std::isfinite(state->bloom))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    Context();
    PostProcReset();
    CiCliScript* script = new CiCliScript(data, (u32)size);
    for (u32 key = 0; key < 6; ++key)
        script->AddToken(key, 99 + key, key & 1 ? u"\u0105" : u"name");
    script->Begin();
    for (u32 segment = 0; segment < script->m_segments.Count(); ++segment) {
        script->PlaySegment(segment);
        CheckBound(*script);
    }
    Vec3 position, lookAt;
    f32  fov   = 0;
    u32  flags = 0;
    for (u32 step = 0; step < 600; ++step) {
        script->Advance(0.1f);
        CheckBound(*script);
        script->CameraOutput(&position, &lookAt, &fov, &flags);
        CheckPostProc();
    }
    script->Skip();
    script->EndStep();
    delete script;
    CheckPostProc();
    TextRecycleBuffers();
    return 0;
}
