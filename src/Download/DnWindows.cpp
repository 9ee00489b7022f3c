// The downloader's windows: the splash window of a normal start, the install window of a fresh
// install with its folder choice, the install choice, and the repair, disc and error windows of
// the archive's opening. Every text is an embedded text of the current language.
#include "Download/Dn.h"
#include "Download/DnArt.h"
#include "Download/DnDlg.h"
#include "Download/DnPrivate.h"
#include "Download/DnTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/Path.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstTxtEmb.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FcApi.h"

#include <cstring>

namespace {

// Size of every window here but the splash. The control rectangles below are written out for it,
// so a new size means new rectangles.
constexpr u32 DN_SMALL_WIDTH  = 512;
constexpr u32 DN_SMALL_HEIGHT = 360;

constexpr u32 DN_STRIPES[4] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};

// Embedded texts of these windows.
constexpr u32 TXT_INSTALLED_AT    = 0;
constexpr u32 TXT_WHAT_TO_DO      = 1;
constexpr u32 TXT_RUN_HERE        = 3;
constexpr u32 TXT_REINSTALL       = 4;
constexpr u32 TXT_UNINSTALL       = 5;
constexpr u32 TXT_REPAIRING       = 7;
constexpr u32 TXT_NO_CONNECTION   = 8;
constexpr u32 TXT_INSTALL_FAILED  = 9;
constexpr u32 TXT_CHANGE          = 12;
constexpr u32 TXT_OK              = 13;
constexpr u32 TXT_CONNECTING      = 14;
constexpr u32 TXT_CONNECTING_DOTS = 15;
constexpr u32 TXT_DOWNLOADING     = 16;
// Takes three numbers: whole megabytes, the tenth, and the rate in KB.
constexpr u32 TXT_DOWNLOADING_MB  = 17;
// Takes two numbers: kilobytes and the rate in KB.
constexpr u32 TXT_DOWNLOADING_KB  = 18;
constexpr u32 TXT_DECOMPRESSING   = 19;
constexpr u32 TXT_LOADING         = 20;
constexpr u32 TXT_FAILED          = 21;
// Used for exactly one file; zero files take the plural text.
constexpr u32 TXT_FILE_REMAINING  = 22;
constexpr u32 TXT_FILES_REMAINING = 23;
constexpr u32 TXT_INSTALLING      = 24;
constexpr u32 TXT_INSERT_DISC     = 25;
constexpr u32 TXT_VIRUS_SCANNER   = 26;

const char* Txt(u32 row) {
    return ConstTxtEmbGetText(row);
}

DnCtl* Stripes(const DnRect& rect) {
    return DnCtlStripes(0, rect, 4, DN_STRIPES);
}

DnCtl* Logo(u32 width, u32 height) {
    // The large logo needs both the code page group and the language to be Traditional Chinese;
    // one alone gives the normal logo.
    const bool large = OsGetCodePageGroup() == OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL &&
                       OsGetDefaultLanguage() == OS_LANG_CHINESE_TRADITIONAL;
    const DnPackedImage& image = large ? DN_ART_LOGO_LARGE : DN_ART_LOGO;
    return DnCtlImage(0, DnDlgCenterRect({28, 50, 488, 186}, image.width, image.height, width, height), image);
}

DnCtl* Emblem() {
    // The shine of the install window uses this same rectangle, so the two must move together.
    return DnCtlImage(0, {415, 292, 495, 356}, DN_ART_EMBLEM);
}

// The message panel; textRight is the text's right edge.
void AddMessagePanel(DnDlg* dlg, u32 textRight, const char* text, u32 buttonId) {
    // The button's id comes back through the window's own Command, so the caller picks one that
    // its class handles.
    dlg->AddControls(DnCtlFill(0, {32, 158, 480, 294}, 0xF0804040), DnCtlFrame(0, {32, 158, 480, 294}, 0xFF000000),
                     DnCtlText(0, {36, 162, textRight, 290}, 0xFFFFFFFF, 0x30, text),
                     DnCtlButton(buttonId, {388, 258, 468, 282}, 0xFFD4D0C8, 0xFF000000, 0, Txt(TXT_OK)), nullptr);
}

// ---- Splash window -----------------------------------------------------------------------------
class CDnSplash : public DnDlg {
public:
    explicit CDnSplash(bool half)
        : DnDlg(DN_WINDOW_TITLE, half ? DN_SPLASH_WIDTH / 2 : DN_SPLASH_WIDTH, half ? DN_SPLASH_HEIGHT / 2 : DN_SPLASH_HEIGHT, 1),
          m_half(half) {}

    // Runs one round of the window: 0 builds the controls, 1 follows the update, 2 holds the
    // failure panel, 3 ends. A false result means that the window was closed or its OK was
    // pressed.
    bool Step(u32 state, const FcProgress& progress) override {
        switch (m_step) {
        case 0:
            Build();
            Redraw();
            m_step = 1;
            // The first call goes straight on to the status, so the window does not wait a round
            // for its first values.
            [[fallthrough]];
        case 1:
            Status(state, progress);
            // States above done are failures. Step 2 keeps the panel from being added again and
            // freezes the status behind it.
            if (state > FILECLI_STATE_DONE) {
                FailurePanel(state);
                m_step = 2;
            }
            break;
        case 2:
            break;
        default:
            return false;
        }
        return Pump(false);
    }
    // DownloadRunSplash writes a new program only while this holds, so not once the failure panel
    // is up.
    bool Ready() override { return m_step == 1; }
    void Command(u32 id) override {
        // The OK of the failure panel; the next Step then returns false.
        if (id == 6)
            m_step = 3;
    }

private:
    // Rectangles are given for the full size and halved with rounding down: 645 becomes 322 and
    // 1225 becomes 612.
    DnRect R(u32 l, u32 t, u32 r, u32 b) const {
        return m_half ? DnRect{l / 2, t / 2, r / 2, b / 2} : DnRect{l, t, r, b};
    }
    void Build() {
        // Status later writes to controls 2, 3 and 4 by these ids. Texts 3 and 4 share one
        // rectangle, for the phase and for the files left.
        AddControls(DnCtlPicture(0, R(0, 0, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT), DN_ART_BACKGROUND, DN_ART_BACKGROUND_BYTES),
                    DnCtlPicture(1, R(0, 20, 740, 270), DN_ART_TITLE, DN_ART_TITLE_BYTES),
                    DnCtlText(3, R(60, 645, 1225, 715), 0xFFFFFFFF, m_half ? 0xA0 : 0x220, Txt(TXT_CONNECTING)),
                    DnCtlText(4, R(60, 645, 1225, 715), 0xFFFFFFFF, m_half ? 0xA2 : 0x222, ""),
                    DnCtlPictureBar(2, R(60, 715, 1225, 740), 0xFF1F2433, DN_ART_BAR, DN_ART_BAR_BYTES), nullptr);
    }
    void Status(u32 state, const FcProgress& progress) {
        const DnStatus s = DnTrackWindowStatus(state, progress);
        const u32 now = ExeTimeGetMs();
        // Limits updates to one in 200 ms, except at 100 percent, where the last change must show
        // before the window goes. An unchanged status word skips the work altogether.
        if ((now - m_lastTime < 200 && s.percent != 100) || s.phaseWord == m_lastWord)
            return;
        m_lastWord = s.phaseWord;
        m_lastTime = now;
        SetControlValue(2, s.percent);
        char text[64], files[64];
        DnSplashStatusText(s, text, files);
        SetControlText(3, text);
        SetControlText(4, files);
    }
    void FailurePanel(u32 state) {
        // DownloadRunSplash passes each failure of a normal start as this one state, whatever the
        // request reported.
        ASSERT_MSG(state == FILECLI_STATE_CONNECT_FAILURE, "state == FILECLI_STATE_CONNECT_FAILURE");
        AddControls(DnCtlFill(0, R(60, 260, 1220, 620), 0xC0C02040), DnCtlFrame(0, R(60, 260, 1220, 620), 0xFFC02040),
                    DnCtlText(0, R(76, 276, 1180, 604), 0xFFFFFFE0, m_half ? 0xB0 : 0x230, Txt(TXT_NO_CONNECTION)),
                    DnCtlButton(6, R(1096, 564, 1204, 604), 0xE0E0E0C0, 0x20202020, 0x04, Txt(TXT_OK)), nullptr);
    }

    u32  m_step     = 0;
    bool m_half;
    // Starts at a value unlike a usual status word, so that the first status is drawn.
    u32  m_lastWord = ~0u;
    u32  m_lastTime = 0;
};

// ---- Install window ----------------------------------------------------------------------------
class CDnInstall : public DnDlg {
public:
    explicit CDnInstall(const char16_t* folder) : DnDlg(DN_WINDOW_TITLE, DN_SMALL_WIDTH, DN_SMALL_HEIGHT, 1) {
        StrCopy(m_folder, folder, ARRAY_COUNT(m_folder));
    }

    // The steps are 0 build, 1 connecting, 2 folder choice, 3 folder check, 4 download, 5 no
    // connection, 6 install failed and 7 closing. Steps 5 and 6 only pump messages until OK is
    // pressed.
    bool Step(u32 state, const FcProgress& progress) override {
        switch (m_step) {
        case 0:
            ScreenConnecting();
            [[fallthrough]];
        case 1:
            if (state > FILECLI_STATE_DONE) {
                // The connecting screen is left only when the shine has played out, even if the
                // servers answered long before.
                ScreenMessage(5, TXT_NO_CONNECTION, false);
            } else if (Animate(state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_DONE)) {
                char16_t installed[MAX_PATH];
                InGetInstallPath(ARRAY_COUNT(installed), installed);
                // A recorded install path skips the folder choice; the folder in m_folder is still
                // checked by step 3.
                if (installed[0])
                    ScreenDownloading(3);
                else
                    ScreenLocation();
            }
            break;
        case 3:
            // This runs one call after the download screen was built, so that screen has been
            // pumped once before the check. A refused folder leads back to the choice.
            if (InFolderValidate(Id(), ARRAY_COUNT(m_folder), m_folder))
                ScreenDownloading(4);
            else
                ScreenLocation();
            break;
        case 4:
            if (state > FILECLI_STATE_DONE) {
                ScreenMessage(5, TXT_NO_CONNECTION, false);
            } else {
                const u32 position = DnTrackWindowPosition(progress);
                // Redraws only when the bar has moved, as the loop comes by about every 10 ms.
                if (position != m_bar) {
                    m_bar = position;
                    SetControlValue(5, position);
                    Redraw();
                }
            }
            break;
        case 7:
            return false;
        default:
            break;
        }
        // Only the folder choice waits for a message, since nothing but the user changes it. The
        // other steps must return at once so that the update goes on.
        return Pump(m_step == 2);
    }
    // True only after the folder was accepted, so the new program is not written to an unchecked
    // folder.
    bool Ready() override { return m_step == 4; }
    void Command(u32 id) override {
        switch (id) {
        case 2: {
            char16_t chosen[MAX_PATH];
            // Browsing works on a copy, so a cancelled dialog leaves the chosen folder as it was.
            StrCopy(chosen, m_folder, ARRAY_COUNT(chosen));
            if (InFolderBrowse(ARRAY_COUNT(chosen), chosen)) {
                StrCopy(m_folder, chosen, ARRAY_COUNT(m_folder));
                ScreenLocation();
            }
            break;
        }
        case 3: ScreenDownloading(3); break;  // the folder is checked by the next step
        // The OK of both message screens; the next Step returns false and the update ends.
        case 4: m_step = 7; break;
        default: break;
        }
    }
    // Called by DownloadRunSplash when the new program could not be written. Step 6 ignores the
    // update's state, so the message stays until the user answers.
    void ShowFailure() { ScreenMessage(6, TXT_INSTALL_FAILED, true); }
    // Points into the window and is valid only while the window lives.
    const char16_t* Folder() const { return m_folder; }

private:
    // Every screen starts by dropping all controls, so ids can be used again from one screen to
    // the next.
    void Common() {
        RemoveControls();
        AddControls(Stripes({0, 0, DN_SMALL_WIDTH, DN_SMALL_HEIGHT}), Logo(DN_SMALL_WIDTH, DN_SMALL_HEIGHT), nullptr);
    }
    void ScreenConnecting() {
        Common();
        AddControls(DnCtlText(0, {60, 298, 502, 326}, 0xFF464646, 0x100, Txt(TXT_CONNECTING_DOTS)),
                    DnCtlThinBar(5, {80, 330, 404, 334}, 0xFF464646), nullptr);
        // No bar position has this value, so the first one is set on the new control even if it
        // equals the old.
        m_bar  = ~0u;
        m_step = 1;
    }
    void ScreenLocation() {
        Common();
        char shown[MAX_PATH * 3];
        // A path that cannot be converted is shown as empty; m_folder itself stays unchanged.
        if (!PathToSys(shown, m_folder, sizeof(shown)))
            shown[0] = 0;
        AddControls(Emblem(), DnCtlFill(0, {15, 230, 404, 254}, 0xFFD4D0C8), DnCtlFrame(0, {15, 230, 404, 254}, 0xFF404040),
                    DnCtlImage(0, {22, 234, 38, 252}, DN_ART_FOLDER), DnCtlText(0, {42, 234, 402, 252}, 0xFF000000, 0, shown),
                    DnCtlButton(3, {417, 258, 496, 282}, 0xFFD4D0C8, 0xFF000000, 0x04, Txt(TXT_OK)),
                    DnCtlButton(2, {417, 230, 496, 254}, 0xFFD4D0C8, 0xFF000000, 0, Txt(TXT_CHANGE)), nullptr);
        m_step = 2;
    }
    // The same screen serves step 3, where the folder is still to be checked, and step 4, where it
    // was accepted.
    void ScreenDownloading(u32 step) {
        Common();
        AddControls(Emblem(), DnCtlText(0, {60, 298, 502, 326}, 0xFF464646, 0x100, Txt(TXT_DOWNLOADING)),
                    DnCtlThinBar(5, {80, 330, 404, 334}, 0xFF464646), nullptr);
        m_bar  = ~0u;
        m_step = step;
    }
    void ScreenMessage(u32 step, u32 text, bool emblem) {
        Common();
        if (emblem)
            AddControls(Emblem(), nullptr);
        // Button 4 is the one that Command turns into the closing step.
        AddMessagePanel(this, 458, Txt(text), 4);
        m_step = step;
    }
    // The bar of the connecting screen: a fake advance that slows while no server answers, then
    // the emblem's shine; true once that has played for 500 ms.
    bool Animate(bool connected) {
        const u32 now = ExeTimeGetMs();
        // The clock starts with the first call, not with the window's creation, so time spent
        // before it does not move the bar.
        if (!m_started) {
            m_started = true;
            m_start   = now;
        }
        u32  position = 0;
        bool done     = false;
        // The fake advance runs for at least 750 ms, even when a server answers at once.
        if (!connected || now - m_start < 750) {
            position = DnInstallFakeBar(now - m_start);
        } else {
            // The emblem and its shine are added once; later calls only move the shine.
            if (!m_emblem) {
                m_emblem      = true;
                m_emblemStart = now;
                AddControls(Emblem(), DnCtlShine(1, {415, 292, 495, 356}, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A), nullptr);
            }
            // The shine moves one unit every 2 ms, so it is at 250 when the 500 ms are over.
            SetControlValue(1, (now - m_emblemStart) / 2);
            position = 4096;
            done     = now - m_emblemStart >= 500;
        }
        if (position != m_bar) {
            m_bar = position;
            SetControlValue(5, position);
            Redraw();
        } else if (m_emblem) {
            // The bar rests at 4096 by now, so the shine needs a redraw of its own.
            Redraw();
        }
        return done;
    }

    u32      m_step = 0;
    u32      m_bar  = ~0u;
    bool     m_started = false;
    u32      m_start   = 0;
    bool     m_emblem  = false;
    u32      m_emblemStart = 0;
    char16_t m_folder[MAX_PATH];
};

// ---- Install choice ----------------------------------------------------------------------------
class CDnChoice : public DnDlg {
public:
    // With uninstall set there is no link to run from here, and the question moves down 24 pixels
    // into that link's place.
    CDnChoice(const char16_t* path, bool uninstall) : DnDlg(DN_WINDOW_TITLE, DN_SMALL_WIDTH, DN_SMALL_HEIGHT, 1) {
        char shown[MAX_PATH * 3];
        if (!PathToSys(shown, path, sizeof(shown)))
            shown[0] = 0;
        AddControls(Stripes({0, 0, DN_SMALL_WIDTH, DN_SMALL_HEIGHT}), Logo(DN_SMALL_WIDTH, DN_SMALL_HEIGHT),
                    DnCtlFill(0, {54, 204, 466, 228}, 0xFF949088), DnCtlFrame(0, {54, 204, 466, 228}, 0xFF404040),
                    DnCtlImage(0, {61, 208, 77, 224}, DN_ART_FOLDER), DnCtlText(0, {81, 208, 464, 226}, 0xFF000000, 0, shown),
                    DnCtlText(0, {54, 180, 502, 204}, 0xFF464646, 0x80, Txt(TXT_INSTALLED_AT)), nullptr);
        if (uninstall) {
            AddControls(DnCtlText(0, {54, 264, 502, 288}, 0xFF464646, 0x80, Txt(TXT_WHAT_TO_DO)), nullptr);
        } else {
            AddControls(DnCtlText(0, {54, 240, 502, 264}, 0xFF464646, 0x80, Txt(TXT_WHAT_TO_DO)),
                        DnCtlLink(1, {54, 264, 502, 288}, 0xFF464646, 0xFFE0E0E0, 0x80, 0, Txt(TXT_RUN_HERE)), nullptr);
        }
        AddControls(DnCtlLink(2, {54, 288, 502, 312}, 0xFF464646, 0xFFE0E0E0, 0x80, 0, Txt(TXT_REINSTALL)),
                    DnCtlLink(3, {54, 312, 502, 336}, 0xFF464646, 0xFFE0E0E0, 0x80, 0, Txt(TXT_UNINSTALL)), nullptr);
    }
    void Command(u32 id) override {
        // Links 1, 2 and 3 become results 0, 1 and 2: run here, reinstall, uninstall.
        // DnInstallChoiceRun returns the number unchanged, so ids and DN_INSTALL_* values must
        // stay in step.
        if (id >= 1 && id <= 3)
            m_result = (i32)id - 1;
    }
    // Negative while nothing is chosen; the loop in DnInstallChoiceRun runs on this.
    i32 m_result = -1;
};

// ---- Repair, disc and error windows ------------------------------------------------------------
class CDnRepair : public DnDlg {
public:
    // DnRepairWindowSet moves the bar by its id, 1.
    CDnRepair() : DnDlg(DN_WINDOW_TITLE, DN_SMALL_WIDTH, DN_SMALL_HEIGHT, 0) {
        AddControls(Stripes({0, 0, DN_SMALL_WIDTH, DN_SMALL_HEIGHT}), Logo(DN_SMALL_WIDTH, DN_SMALL_HEIGHT),
                    DnCtlText(0, {80, 298, 404, 326}, 0xFF464646, 0x100, Txt(TXT_REPAIRING)),
                    DnCtlThinBar(1, {80, 330, 404, 334}, 0xFF464646), nullptr);
    }
};

// Switches between the progress screen and a request for a disc. DnDiscWindowPrompt runs the
// request and returns to progress when the user or a new device answers it.
class CDnDisc : public DnDlg {
public:
    CDnDisc() : DnDlg(DN_WINDOW_TITLE, DN_SMALL_WIDTH, DN_SMALL_HEIGHT, 1) { Normal(); }

    void Normal() {
        RemoveControls();
        AddControls(Stripes({0, 0, DN_SMALL_WIDTH, DN_SMALL_HEIGHT}), Logo(DN_SMALL_WIDTH, DN_SMALL_HEIGHT),
                    DnCtlText(0, {28, 234, 484, 254}, 0xFFE0E0E0, 0x20, Txt(TXT_INSTALLING)),
                    DnCtlPercentBar(2, {28, 254, 484, 278}, 0xFF464646, 0xFFE0E0E0),
                    DnCtlText(0, {56, 310, 484, 350}, 0xFFE0E0E0, 0x30, Txt(TXT_VIRUS_SCANNER)), nullptr);
        // The bar was built anew and has lost its value, so the last percentage is put back.
        SetControlValue(2, m_percent);
    }
    void Prompt(u32 disc) {
        char text[256];
        StrPrintf(text, sizeof(text), Txt(TXT_INSERT_DISC), disc);
        // The stripes cover the window from 230 down, where the bar and the virus scanner text
        // stand. The controls below are not removed, so Normal must rebuild the screen afterwards.
        AddControls(Stripes({0, 230, 512, 360}), DnCtlText(0, {28, 250, 484, 300}, 0xFFE0E0E0, 0x110, text),
                    DnCtlButton(1, {350, 308, 484, 332}, 0xFF464646, 0xFFE0E0E0, 0x04, Txt(TXT_OK)), nullptr);
        // Cleared for each prompt, so an answer to an earlier one does not count.
        m_retry = false;
    }
    void Command(u32 id) override {
        if (id == 1)
            m_retry = true;
    }
    // A new device counts as a press of OK: the caller tries the disc again.
    void DeviceArrived() override { m_retry = true; }

    bool m_retry   = false;
    u32  m_percent = 0;
};

// Shows one text until its OK sets m_done. DnErrorShow runs the loop and also ends it when the
// window closes or a quit is requested.
class CDnError : public DnDlg {
public:
    explicit CDnError(const char* text) : DnDlg(DN_WINDOW_TITLE, DN_SMALL_WIDTH, DN_SMALL_HEIGHT, 0) {
        AddControls(Stripes({0, 0, DN_SMALL_WIDTH, DN_SMALL_HEIGHT}), Logo(DN_SMALL_WIDTH, DN_SMALL_HEIGHT), nullptr);
        AddMessagePanel(this, 476, text, 1);
    }
    void Command(u32 id) override {
        if (id == 1)
            m_done = true;
    }
    bool m_done = false;
};

DnWindowHookForTest s_testHook;
void*               s_testHookValue;

}  // namespace

// Does nothing without a hook, so the loops can call it on every round.
void DnWindowTestHook(DnDlg* window, u32 kind) {
    if (s_testHook)
        s_testHook(window, kind, s_testHookValue);
}

void DnSetWindowHookForTest(DnWindowHookForTest hook, void* userValue) {
    s_testHook      = hook;
    s_testHookValue = userValue;
}

// Both buffers must hold at least 64 characters. An empty files text means that no count is known.
void DnSplashStatusText(const DnStatus& s, char* text, char* files) {
    text[0] = files[0] = 0;
    // Rounds to the nearest KB: 1536 bytes per second show as 2, 1500 as 1.
    const u32 k = (s.rate + 512) >> 10;
    switch (s.phase) {
    case DN_PHASE_CONNECTING: StrPrintf(text, 64, "%s", Txt(TXT_CONNECTING)); break;
    case DN_PHASE_DOWNLOADING:
        // Below this limit the KB figure has at most three digits, as 1023999 >> 10 is 999. Above
        // it a megabyte is taken as 1024000 bytes, so 2662400 bytes show as 2 and 6 tenths.
        if (s.bytes < 1024000)
            StrPrintf(text, 64, Txt(TXT_DOWNLOADING_KB), s.bytes >> 10, k);
        else
            StrPrintf(text, 64, Txt(TXT_DOWNLOADING_MB), s.bytes / 1024000, (s.bytes / 102400) % 10, k);
        break;
    case DN_PHASE_EXPANDING: StrPrintf(text, 64, "%s", Txt(TXT_DECOMPRESSING)); break;
    case DN_PHASE_DONE: StrPrintf(text, 64, "%s", Txt(TXT_LOADING)); break;
    case DN_PHASE_FAILED: StrPrintf(text, 64, "%s", Txt(TXT_FAILED)); break;
    default: break;
    }
    if (s.remaining != ~0u)
        StrPrintf(files, 64, Txt(s.remaining == 1 ? TXT_FILE_REMAINING : TXT_FILES_REMAINING), s.remaining);
}

// The result depends on the elapsed milliseconds alone. Each step costs q / 4096 ms, rounded down,
// and q grows by about a 1024th per step, so the bar gets slower and slower.
u32 DnInstallFakeBar(u32 elapsed) {
    u32 position = 0;
    if (elapsed * 4096 >= 4000) {
        u32 t = elapsed, q = 4000;
        do {
            if (position > 4095)
                break;
            // While q is below 4096 a step costs nothing, which holds for the first 32 steps. One
            // or two milliseconds therefore give position 33, and three give 34.
            t -= q >> 12;
            position += 1;
            q += q >> 10;
        } while (t * 4096 / q != 0);
    }
    return position;
}

// Tracking begins with the window, so its bar and byte count start from zero. DnWindowDestroy ends
// it, so the window must be closed through that function.
DnDlg* DnSplashCreate(bool halfSize) {
    DownloadTrackBegin(false, false);
    return new CDnSplash(halfSize);
}

DnDlg* DnInstallWindowCreate(const char16_t* installFolder) {
    DownloadTrackBegin(false, false);
    return new CDnInstall(installFolder);
}

void DnWindowDestroy(DnDlg* window) {
    if (!window)
        return;
    // The type has to be read before the delete. Only these two kinds began tracking; ending it
    // for another window would clear the flags of a tracking still in use.
    const bool tracked = dynamic_cast<CDnSplash*>(window) || dynamic_cast<CDnInstall*>(window);
    delete window;
    if (tracked)
        DownloadTrackEnd();
}

// Another kind of window, or null, is left as it is.
void DnInstallWindowShowFailure(DnDlg* window) {
    if (CDnInstall* install = dynamic_cast<CDnInstall*>(window))
        install->ShowFailure();
}

const char16_t* DnInstallWindowFolder(DnDlg* window) {
    CDnInstall* install = dynamic_cast<CDnInstall*>(window);
    // The pointer belongs to the window, so it must be used or copied before the window is
    // destroyed.
    return install ? install->Folder() : u"";
}

DnDlg* DnRepairWindowCreate() {
    return new CDnRepair();
}

DnDlg* DnDiscWindowCreate() {
    return new CDnDisc();
}

DnDlg* DnErrorWindowCreate(const char* text) {
    return new CDnError(text);
}

// The window must come from DnDiscWindowCreate, as the cast is not checked. The value is also kept
// in the window so that Normal can restore it after a prompt.
void DnDiscWindowSetPercent(DnDlg* window, u32 percent) {
    CDnDisc* disc = static_cast<CDnDisc*>(window);
    disc->m_percent = percent;
    disc->SetControlValue(2, percent);
    disc->Redraw();
}

// Blocks until the prompt is answered. True means to try the disc again, with the progress screen
// back in place; false means that the window was closed or a quit was requested, and the prompt is
// left standing.
bool DnDiscWindowPrompt(DnDlg* window, u32 disc, bool (*deviceArrived)(void*), void* userValue) {
    CDnDisc* dlg = static_cast<CDnDisc*>(window);
    dlg->Prompt(disc);
    for (;;) {
        DnWindowTestHook(dlg, DN_WINDOW_DISC_PROMPT);
        if (!dlg->Pump(false) || EventIsQuitPosted())
            return false;
        // The callback is optional and is asked on each round, about every 10 ms.
        if (deviceArrived && deviceArrived(userValue))
            dlg->DeviceArrived();
        if (dlg->m_retry)
            break;
        IoSleep(10);
    }
    dlg->Normal();
    dlg->Redraw();
    return true;
}

void DnErrorShow(const char* text) {
    // The log keeps one line per message: the window's line breaks become blanks.
    char line[1024];
    // Only this copy is changed; the window shows the caller's text with its line breaks.
    StrCopy(line, text, sizeof(line));
    for (char* c = line; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    LogMsg(LOG_ERROR, "%s", line);
    // Without a display the log line is all there is, and the call returns without waiting.
    if (!OsWindowHasDisplay())
        return;
    CDnError* dlg = new CDnError(text);
    while (!dlg->m_done && dlg->Pump(false) && !EventIsQuitPosted()) {
        DnWindowTestHook(dlg, DN_WINDOW_ERROR);
        IoSleep(10);
    }
    delete dlg;
}

// Blocks until a link is chosen or the window is closed, and returns a DN_INSTALL_* value. The
// path must not be null.
u32 DnInstallChoiceRun(const char16_t* installedPath, u32 uninstall, u32 flags) {
    ASSERT_MSG(installedPath, "installedPath");
    (void)flags;
    // Without a display there is no one to ask: a start runs from here, an uninstall does
    // nothing.
    if (!OsWindowHasDisplay()) {
        if (uninstall) {
            LogMsg(LOG_ERROR, "Install choice: no display to ask on; nothing uninstalled (installed at %S)", installedPath);
            return DN_INSTALL_CANCELLED;
        }
        LogMsg(LOG_ERROR, "Install choice: no display to ask on; running from here (installed at %S)", installedPath);
        return DN_INSTALL_RUN_HERE;
    }
    CDnChoice* dlg = new CDnChoice(installedPath, uninstall != 0);
    // A quit request (a termination signal) ends the choice as closing the window does; it wakes
    // the wait for a message.
    while (dlg->m_result < 0) {
        if (EventIsQuitPosted() || !dlg->Pump(true)) {
            dlg->m_result = (i32)DN_INSTALL_CANCELLED;
            break;
        }
    }
    const u32 result = (u32)dlg->m_result;
    delete dlg;
    return result;
}

// Pumps once itself, so the window stays responsive as long as the repair keeps reporting. The
// pump's result is dropped, so closing the window does not reach the caller from here.
void DnRepairWindowSet(DnDlg* window, u32 value) {
    window->SetControlValue(1, value);
    window->Redraw();
    window->Pump(false);
}
