// The script handles without the interpreter (see SndScript.h).
#include "Engine/Sound/SndScript.h"

#include "Base/Os/Err.h"

namespace {

class CSndScriptCode final : public CRefObject {};

class CSndScriptContext final : public CRefObject {
public:
    explicit CSndScriptContext(HSndScriptCode code) : m_code((HSndScriptCode)HandleDuplicate(code)) {}
    ~CSndScriptContext() override { HandleClose(m_code); }

private:
    HSndScriptCode m_code;
};

}  // namespace

void SndScriptSeed(u32) {}

HSndScriptCode SndScriptCodeLoad(const char16_t*, HRiff container) {
    ASSERT(container);
    return (HSndScriptCode)HandleCreate(new CSndScriptCode, "HSndScriptCode", SND_SCRIPT_CODE_KEY, nullptr, nullptr);
}

HSndScriptContext SndScriptCreate(HSndScriptCode code, const f32*, f32, u32) {
    ASSERT(HandleGetObject(code, SND_SCRIPT_CODE_KEY));
    return (HSndScriptContext)HandleCreate(new CSndScriptContext(code), "HSndScriptContext", SND_SCRIPT_CONTEXT_KEY,
                                           nullptr, nullptr);
}

u32 SndScriptRun(HSndScriptContext) {
    return 0;
}

void SndScriptStop(HSndScriptContext, u32) {}
void SndScriptReset(HSndScriptContext) {}
void SndScriptSetPosition(HSndScriptContext, const f32*) {}
void SndScriptSetVolume(HSndScriptContext, f32) {}
void SndScriptSetKey(HSndScriptContext, u32, u32) {}

u32 SndScriptGetSignal(HSndScriptContext) {
    return 0;
}

u32 SndScriptTakeSignal(HSndScriptContext) {
    return 0;
}

f32 SndScriptGetLevel(HSndScriptContext) {
    return 0.0f;
}
