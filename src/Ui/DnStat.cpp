// The connection and download indicator: latency picture, download picture and tooltip.
#include "Ui/DnStat.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Download/Dn.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiTip.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Size in pixels of the frame, of one latency picture and of the download picture; OnFrameMeasure,
// OnClassInit and OnFrameCreate all depend on this one value.
constexpr u32   PICTURE_SIZE         = 16;
constexpr u32   CHILD_STYLE          = 0x100;
constexpr u32   MOUSE_SET            = 0x10;
constexpr u32   MOUSE_CLEAR          = 0x28;
constexpr float DNSTAT_REFRESH_SECONDS = 1.0f;
// Seconds the download picture stays up after the last byte change once the downloader is idle.
constexpr float SHOW_AFTER_SECONDS   = 3.0f;
constexpr u32   GRADE_SLOW_MS        = 250;
constexpr u32   GRADE_VERY_SLOW_MS   = 750;
constexpr u32   FRAME_COUNTER        = 4;  // frames a second
constexpr u32   FRAME_COUNTER_PERIOD = 3;
constexpr u32   TOOLTIP_ANCHOR       = 3;
constexpr u32   TOOLTIP_ALIGN        = 12;
constexpr u32   DOWNLOAD_TEX_FLAGS   = 16;
constexpr u32   DOWNLOAD_TEX_OP      = 7;
constexpr u32   DOWNLOAD_LAYER       = 0x180;
constexpr u32   DOWNLOAD_MATERIAL    = 0x20003E0;
constexpr u32   ADDRESS_CHARS        = 32;

void RealLatency(u32* current, u32* average) {
    NetGameClientGetPing(current, average);
}
void RealTrackStart() {
    DownloadTrackBegin(false, false);
}
// Asks for only one of the progress values; bytes starts at 0, so a call that leaves it untouched
// reads as nothing downloaded.
u32 RealTrackedBytes() {
    u32 bytes = 0;
    DownloadGetProgress(nullptr, nullptr, nullptr, &bytes, nullptr, nullptr);
    return bytes;
}
const DnStatSources s_realDnStatSources = {RealLatency,   MissionCliGetServerAddress, DownloadIsActive,
                                     RealTrackStart, DownloadTrackEnd,           RealTrackedBytes};
// Every indicator reads through this pointer. It is never null: DnStatSetSourcesForTest(nullptr)
// puts the real table back.
const DnStatSources* s_dnStatSources = &s_realDnStatSources;

HFrameImageList s_latencyList;
int             s_enabled = 1;
// Shared by all indicators, like s_enabled: 1 between a trackStart and its matching trackStop, so
// several frames on screen open just one tracking period.
int             s_tracking;

// Does nothing when no period is open, so both WatchDownload and DnStatSetEnabled may call it
// without pairing their calls.
void StopTracking() {
    if (!s_tracking)
        return;
    s_dnStatSources->trackStop();
    s_tracking = 0;
}

class CDnStat : public CtlInstance<CDnStat> {
public:
    static void OnClassInit() {
        ASSERT_MSG(!s_latencyList, "!s_latencyList");
        const u32 imageDims[2] = {PICTURE_SIZE, PICTURE_SIZE}, artDims[2] = {64, PICTURE_SIZE};
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(DNSTAT_ART_LATENCY, path);
        s_latencyList = FrameImageListCreateFromArt(17, 7, 0, imageDims, artDims, path, 3);
    }
    // Clearing the pointer matters as much as closing the handle: OnClassInit asserts that it is
    // null if the class is set up again.
    static void OnClassExit() {
        HandleCloseSafe(s_latencyList);
        s_latencyList = nullptr;
    }

    void OnFrameCreate(void**) {
        FrameSetMouseFlags(m_frameId, MOUSE_SET, MOUSE_CLEAR);
        // Takes the present count as the baseline, so bytes counted before this frame existed do
        // not look like a change and pop the picture up.
        m_bytes = s_dnStatSources->getTrackedBytes();
        FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE);
        const FrameId picture = FrameCreate(m_frameId, CHILD_STYLE, DNSTAT_CHILD_DOWNLOAD, CtlImgProc, nullptr, nullptr);
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(DNSTAT_ART_DOWNLOAD, path);
        HGrTexture texture = GrTextureLoad(path, DOWNLOAD_TEX_FLAGS);
        const u32  texOp = DOWNLOAD_TEX_OP, texFlags = DOWNLOAD_LAYER;
        HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, DOWNLOAD_MATERIAL, 0);
        // The material has been built from the texture by now, and the image control gets the
        // material next, so both local handles are closed here and the class keeps neither.
        HandleCloseSafe(texture);
        CtlImgSetImage(picture, material, {(float)PICTURE_SIZE, (float)PICTURE_SIZE}, {1, 1}, {0, 0});
        HandleCloseSafe(material);
        FrameShow(picture, 0);
        FrameSetTimer(m_frameId, DNSTAT_TIMER, DNSTAT_REFRESH_SECONDS);
        // No latency has been read yet, so this first tooltip has no latency line and the frame
        // draws no grade until the first timer tick.
        BuildTooltip();
    }

    void OnFrameContentUpdate(FrameMsgContentUpdate* msg) {
        // The grade is used directly as the index into the image list, 0 to 2; DNSTAT_GRADE_NONE
        // is 3 and draws nothing.
        if (m_grade < DNSTAT_GRADE_NONE)
            FrameContentAddImage(m_frameId, &msg->frameRect, s_latencyList, m_grade, 0, nullptr);
    }

    void OnFrameLayout(FrameMsgLayout* msg) {
        float4 margins{0, 0, msg->clientSize.x, msg->clientSize.y};
        FrameMarginsPlace(FrameGetChild(m_frameId, DNSTAT_CHILD_DOWNLOAD), FRAME_MARGINS_CENTER, &margins, nullptr);
    }

    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        *msg->size = {(float)PICTURE_SIZE, (float)PICTURE_SIZE};
        return 1;
    }

    void OnFrameTimer(FrameMsgTimer*) {
        // The timer is armed again on each tick, which keeps the refresh going. The latency is
        // read before BuildTooltip because that derives both the text and the grade from it.
        FrameSetTimer(m_frameId, DNSTAT_TIMER, DNSTAT_REFRESH_SECONDS);
        s_dnStatSources->getLatency(&m_latency, &m_averageLatency);
        BuildTooltip();
    }

    void OnFrameUpdate(float* elapsed) { WatchDownload(elapsed[1]); }

private:
    // Runs on every update and decides whether the download picture shows. Tracking starts when
    // the downloader is busy; the picture then stays while bytes change, while the downloader is
    // busy, or for 3 seconds after the last change. Example: the last bytes arrive at 10.0 s and
    // the downloader goes idle; the picture remains until about 13.0 s, then hides and tracking
    // stops.
    void WatchDownload(float dt) {
        m_sinceChange += dt;
        bool changed = false, show = false;
        // Starting from the old count keeps changed false and the tooltip amount as it was when
        // the watch is disabled or nothing is tracked.
        u32  bytes = m_bytes;
        if (s_enabled) {
            const bool busy = s_dnStatSources->downloadIsActive();
            if (!s_tracking && busy) {
                // The period's start counts as a change, so the picture gets its full 3 seconds
                // even if no byte arrives.
                m_sinceChange = 0;
                s_dnStatSources->trackStart();
                s_tracking = 1;
            }
            if (s_tracking) {
                bytes = s_dnStatSources->getTrackedBytes();
                changed = bytes != m_bytes;
                // The busy test also covers an indicator that did not start the period itself: its
                // m_sinceChange may still be infinite, yet it shows along with the others.
                show = changed || m_sinceChange <= SHOW_AFTER_SECONDS || busy;
            }
        }
        // Acts on transitions only. The indicator that hides its picture ends the shared period
        // for all; one that was already hidden never reaches StopTracking here.
        if ((int)show != m_shown) {
            m_shown = show;
            FrameShow(FrameGetChild(m_frameId, DNSTAT_CHILD_DOWNLOAD), show);
            if (!show)
                StopTracking();
        }
        if (changed) {
            m_bytes = bytes;
            m_sinceChange = 0;
            BuildTooltip();
        }
    }

    // Puts the break before a line rather than after it, so the first line has none and lines that
    // are left out leave no gap.
    void AppendLine(TArray<char16_t>* text, u32 id, TextParams params) {
        if (text->Count()) {
            TextAppendIdTo(text, DNSTAT_TEXT_BREAK);
            TextAppendIdTo(text, DNSTAT_TEXT_BREAK);
        }
        TextAppendIdParamsTo(text, id, params);
    }

    // Rebuilds the whole text from current values and, on the way, updates the latency grade. The
    // frame counter line always comes first; the latency, server and download lines are added only
    // when there is something to report.
    void BuildTooltip() {
        TArray<char16_t> text;
        AppendLine(&text, DNSTAT_TEXT_FRAME_RATE,
                   {{TEXT_PARAM_VALUE_1, GrPerfGetCounter(FRAME_COUNTER, FRAME_COUNTER_PERIOD)}});

        u32 grade = DNSTAT_GRADE_NONE;
        // False only when both values are 0, which counts as no latency known. A current latency
        // of 0 with a nonzero average still gets a line and grade 0.
        if (m_latency || m_latency != m_averageLatency) {
            AppendLine(&text, DNSTAT_TEXT_LATENCY,
                       {{TEXT_PARAM_VALUE_1, m_latency}, {TEXT_PARAM_VALUE_1 + 1, m_averageLatency}});
            grade = DnStatLatencyGrade(m_latency);
        }
        // The picture depends on the grade alone, so a latency moving from 100 to 200 ms changes
        // the text but causes no redraw.
        if (grade != m_grade) {
            m_grade = grade;
            FrameContentInvalidate(m_frameId);
        }

        NetAddress address;
        // The source callback fills a plain array of 24 bytes, so NetAddress must have exactly
        // that size.
        static_assert(sizeof(address) == 24);
        s_dnStatSources->getServerAddress((u8*)&address);
        // A zero first byte is taken as no server address, and the line is left out.
        if (((const u8*)&address)[0]) {
            char16_t dotted[ADDRESS_CHARS + 1];
            AddrToString(&address, dotted, ADDRESS_CHARS, ADDR_FORMAT_HOST);
            AppendLine(&text, DNSTAT_TEXT_SERVER, {{TEXT_PARAM_LITERAL_1, dotted}});
        }

        if (m_bytes) {
            // Whole kilobytes of 1024 bytes, but the switch to megabytes is at 1000 of them, with
            // one decimal cut off, not rounded. Example: 1572864 bytes give k = 1536, shown from 1
            // and 5; k = 999 still uses the kilobyte text.
            const u32 k = m_bytes / 1024;
            TArray<char16_t> amount;
            if (k < 1000)
                TextEncodeIdParamsTo(&amount, DNSTAT_TEXT_KILOBYTES, {{TEXT_PARAM_VALUE_1, k}});
            else
                TextEncodeIdParamsTo(&amount, DNSTAT_TEXT_MEGABYTES,
                                     {{TEXT_PARAM_VALUE_1, k / 1000}, {TEXT_PARAM_VALUE_1 + 1, (k / 100) % 10}});
            AppendLine(&text, DNSTAT_TEXT_LINE, {{TEXT_PARAM_CODED_1, amount.Ptr()}});
        }

        u32 chars = 0;
        while (chars < text.Count() && text[chars])
            ++chars;
        if (chars) {
            FrameSetTooltip(m_frameId, 0, UiTipTextProc, (void*)text.Ptr(), (chars + 1) * (u32)sizeof(char16_t));
            const float2 offset{0, 0};
            FrameSetTooltipPlacement(m_frameId, TOOLTIP_ANCHOR, TOOLTIP_ALIGN, &offset);
        } else {
            FrameClearTooltip(m_frameId);
        }
    }

    u32   m_averageLatency = 0;
    u32   m_latency        = 0;
    u32   m_bytes          = 0;
    int   m_shown          = 0;
    u32   m_grade          = DNSTAT_GRADE_NONE;
    // Infinity means no change seen yet, so the 3-second test fails for a new indicator; adding
    // frame times leaves it infinite until a reset to 0.
    float m_sinceChange    = std::numeric_limits<float>::infinity();
};

}  // namespace

u32 DnStatLatencyGrade(u32 latencyMs) {
    return latencyMs < GRADE_SLOW_MS ? 0 : latencyMs < GRADE_VERY_SLOW_MS ? 1 : 2;
}

u32 DnStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CDnStat::FrameProc(hdr, p1, p2);
}

// Disabling ends the shared period at once; each picture hides on its own frame's next update,
// when show comes out false. After enabling, the next update that finds the downloader busy starts
// a new period.
void DnStatSetEnabled(int enabled) {
    s_enabled = enabled;
    if (!enabled)
        StopTracking();
}

void DnStatSetSourcesForTest(const DnStatSources* sources) {
    s_dnStatSources = sources ? sources : &s_realDnStatSources;
    // Resets the flag directly, so no trackStop reaches either the old or the new sources.
    s_tracking = 0;
    s_enabled = 1;
}

bool DnStatIsTrackingForTest() {
    return s_tracking != 0;
}
