// The clock label: local or server time by the preference "ClockMode".
#include "Ui/StClock.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstTime.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Store/PrefStore.h"

namespace {

constexpr u32   LABEL_STYLE       = 0xA4000;
constexpr u32   LABEL_TEXT_STYLE  = 11;
constexpr u32   LABEL_FONT_FLAGS  = 24;
constexpr u32   LABEL_PLACEMENT   = 0x62;
constexpr float STCLOCK_REFRESH_SECONDS = 1.0f;

const StClockSources  s_realClockSources = {TimeGetFileTime, MissionCliGetServerTime};
// The label reads its clocks through this pointer, so a test can swap the sources while ShowTime
// stays the same.
const StClockSources* s_clockSources = &s_realClockSources;

// Works from one timer: OnFrameCreate arms it, and each tick runs ShowTime, which arms it again
// and writes the label. A change of preference does not write the label itself but brings the next
// tick forward.
class CStClock : public CtlInstance<CStClock> {
public:
    void OnFrameCreate(void**) {
        const FrameId label = FrameCreate(m_frameId, LABEL_STYLE, STCLOCK_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        FrameSendMessage(label, CTLTEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)LABEL_FONT_FLAGS, nullptr);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameRegisterMessage(m_frameId, UI_MSG_PREF_VALUE_CHANGED);
        FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE);
        FrameSetTimer(m_frameId, STCLOCK_TIMER, STCLOCK_REFRESH_SECONDS);
    }

    void OnFrameLayout(FrameMsgLayout* msg) {
        float4 margins{0, 0, msg->clientSize.x, msg->clientSize.y};
        FrameMarginsPlace(FrameGetChild(m_frameId, STCLOCK_CHILD_LABEL), LABEL_PLACEMENT, &margins, nullptr);
    }

    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        *msg->size = {msg->availableWidth, msg->availableHeight};
        return 1;
    }

    void OnFrameTimer(FrameMsgTimer*) { ShowTime(); }

    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        // The message covers other value preferences too, so the changed one is checked before the
        // timer is touched.
        if (msgId == UI_MSG_PREF_VALUE_CHANGED && p1 && ((const PrefChange*)p1)->pref == PREF_VALUE_CLOCK_MODE) {
            FrameKillTimer(m_frameId, STCLOCK_TIMER);
            // An interval of 0 makes the timer due at once, so the new mode shows without waiting
            // out the current second.
            FrameSetTimer(m_frameId, STCLOCK_TIMER, 0.0f);
        }
        return 0;
    }

private:
    void ShowTime() {
        // Puts the interval back to one second, since a change of preference leaves it at 0.
        FrameSetTimer(m_frameId, STCLOCK_TIMER, STCLOCK_REFRESH_SECONDS);
        u32       flags = OsTimeGetClockStyle();
        u64       time  = 0;
        const u32 mode  = (u32)PrefGetValue(PREF_VALUE_CLOCK_MODE);
        if (mode == STCLOCK_MODE_LOCAL) {
            time = s_clockSources->localTime();
        } else if (mode == STCLOCK_MODE_SERVER) {
            time = s_clockSources->serverTime();
            // Server time is formatted as universal time; local time keeps just the style flags of
            // the system.
            flags |= CONST_TIME_CLOCK_UNIVERSAL;
        }
        // With the clock off or an unknown mode the label is hidden, and the time of 0 written
        // below is not seen. The timer keeps running, so a later mode shows again.
        const bool    shown = mode == STCLOCK_MODE_LOCAL || mode == STCLOCK_MODE_SERVER;
        const FrameId label = FrameGetChild(m_frameId, STCLOCK_CHILD_LABEL);
        FrameShow(label, shown ? 1 : 0);
        CtlTextSetText(label, ConstTimeFormatClock(time, flags));
    }
};

}  // namespace

u32 StClockProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CStClock::FrameProc(hdr, p1, p2);
}

void StClockSetSourcesForTest(const StClockSources* sources) {
    // Keeps the pointer and not a copy, so the installed table must live until it is replaced.
    s_clockSources = sources ? sources : &s_realClockSources;
}
