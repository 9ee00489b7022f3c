// The input-method layer over SDL2's text input: SDL hands over the input method's (IBus or
// Fcitx) compositions as editing events and its results as text input; the layer applies them to
// its mirror of the edit control's text and queues the composition blocks as raw records.
#include "Base/Os/Ime.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsTest.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The one state of the layer. A window of 0 means none is attached; language holds a value only
// while languageRead is true.
struct ImeState {
    ImeComposition comp;
    bool           enabled;
    u32            window;
    u32            language;
    bool           languageRead;
};

ImeState& ImeGlobals() {
    static ImeState* s = new ImeState{};  // lives to the process's end: text events may come late
    return *s;
}

// Guards the calls into SDL's text input, so that the switches and the mirror also work without a
// running video subsystem.
bool ImeVideoRuns() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Resets the positions and flags and empties the text. The clause array keeps its bytes, which a
// clauseCount of 0 leaves out of the next block.
void Clear(ImeComposition* comp) {
    comp->start = comp->end = comp->caret = comp->composing = comp->korean = comp->clauseCount = 0;
    comp->text.clear();
}

// Takes a snapshot of the record as it is now, so the caller must finish its changes first. A
// composition too long for an event record gives no block, and then nothing is queued.
void QueueComposition(u32 window) {
    u32   bytes = 0;
    void* block = ImeBuildCompositionBlock(&ImeGlobals().comp, &bytes);
    if (!block)
        return;
    const OsQueuedMsg msg = {window, OS_RAW_IME_COMPOSITION, bytes, 0, block};
    OsInputPostMessage(&msg);
}

// Sends the switch as 1 or 0 together with the language; there is no block, hence the null
// pointer.
void QueueState(u32 window) {
    const OsQueuedMsg msg = {window, OS_RAW_IME_STATE, ImeGlobals().enabled ? 1u : 0u, (i32)ImeGetLanguage(), nullptr};
    OsInputPostMessage(&msg);
}

// SDL_TEXTEDITING and its extended form: a composition step, or the end when the text is empty.
void OnEditing(u32 window, const char* text, i32 cursor) {
    ImeComposition& comp = ImeGlobals().comp;
    const u32       bytes = (u32)std::strlen(text);
    if (bytes) {
        // Each step carries the whole composition, not an addition: ImeCompose replaces the text
        // of the step before, which start and end still enclose.
        ImeCompose(&comp, text, bytes, cursor, ImeGetLanguage());
        QueueComposition(window);
        return;
    }
    // An empty step with no composition under way changes nothing, so it queues no second end
    // after a result.
    if (!comp.composing)
        return;
    // Composing the empty text cuts the range from start to end out of the mirror. One block
    // follows, after the flags are cleared too.
    ImeCompose(&comp, "", 0, 0, ImeGetLanguage());  // the composition's text goes
    ImeEndComposition(&comp);
    QueueComposition(window);
}

}  // namespace

// ---- Start and window -------------------------------------------------------------------------------
ImeComposition* ImeInit() {
    // Compositions longer than SDL's 32-byte event arrive whole, in SDL_TEXTEDITING_EXT.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    ImeState& s = ImeGlobals();
    Clear(&s.comp);
    // The locale is read again at the next ImeGetLanguage.
    s.languageRead = false;
    return &s.comp;
}

void ImeAttachWindow(u32 window) {
    ImeGlobals().window = window;
}

void ImeShutdown(u32 window) {
    ImeState& s = ImeGlobals();
    // Only the attached window is detached, but the text input stops and the record is cleared
    // whichever window is given.
    if (s.window == window)
        s.window = 0;
    if (s.enabled && ImeVideoRuns())
        SDL_StopTextInput();
    s.enabled = false;
    Clear(&s.comp);
}

int CtfInit() {
    return 0;
}

// ---- Switches -----------------------------------------------------------------------------------------
void ImeEnable(u32 window) {
    // The switch is recorded and reported even when SDL's video is not running and text input
    // cannot start.
    if (ImeVideoRuns())
        SDL_StartTextInput();
    ImeGlobals().enabled = true;
    QueueState(window);
}

void ImeDisable(u32 window) {
    if (ImeVideoRuns())
        SDL_StopTextInput();
    ImeGlobals().enabled = false;
    QueueState(window);
}

void ImeOnSetFocus(u32 window) {
    QueueState(window);
}

void ImeOnKillFocus(u32) {}

void ImeSetOwnUi(int) {}

int ImeIsEnabled() {
    return ImeGlobals().enabled ? 1 : 0;
}

// ---- Mirror ---------------------------------------------------------------------------------------------
void ImeSetText(const char16_t* text, u32 length) {
    ASSERT(text || !length);
    ImeComposition& comp = ImeGlobals().comp;
    // The mirror is cut at IME_MAX_MIRROR units. A null text is allowed with length 0 and empties
    // it.
    comp.text.assign(text ? text : u"", std::min(length, IME_MAX_MIRROR));
}

// Stores the values unchecked, since the selection may be set before the matching text; the
// composition steps clamp start and end before they use them.
void ImeSetSelection(u32 caret, u32 start, u32 end) {
    ImeComposition& comp = ImeGlobals().comp;
    comp.caret = caret;
    comp.start = start;
    comp.end   = end;
}

void ImeSetRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (!ImeVideoRuns())
        return;
    // SDL wants a width and a height: left 10 and right 110 give a width of 100.
    SDL_Rect rect = {left, top, right - left, bottom - top};
    SDL_SetTextInputRect(&rect);
}

// ---- Commands -------------------------------------------------------------------------------------------
void ImeCommand(u32 window, u32 op, u32 a, u32 b) {
    // Only codes 0 and 1 use the window; a and b are passed on to the candidate calls. An unknown
    // code is ignored.
    switch (op) {
        case 0: ImeDisable(window); break;
        case 1: ImeEnable(window); break;
        case 2: ImeCandidateClose(a); break;
        case 3: ImeCandidateSelect(a, b); break;
        case 4: ImeCandidateSelectPage(a, b); break;
        case 5: ImeCompositionCancel(); break;
        case 6: ImeCompositionComplete(); break;
        default: break;
    }
}

void ImeCompositionCancel() {
    if (ImeVideoRuns())
        SDL_ClearComposition();
}

void ImeCompositionComplete() {}
void ImeCandidateClose(u32) {}
void ImeCandidateSelect(u32, u32) {}
void ImeCandidateSelectPage(u32, u32) {}

// ---- SDL events -------------------------------------------------------------------------------------------
int ImeHandleSdlEvent(const void* sdlEvent, int keyText) {
    ASSERT(sdlEvent);
    const SDL_Event& event = *(const SDL_Event*)sdlEvent;
    const ImeState&  s     = ImeGlobals();
    // The result tells the caller what became of the event: 1 when it was used up here, 0 when it
    // is left to the caller, 2 for text that arrives in the attached window while the layer is off
    // and keyText is 0.
    switch (event.type) {
        case SDL_TEXTEDITING: {
            if (!s.enabled)
                return 1;  // off: only the text the input method commits counts
            // One byte more than SDL's array, so the copy ends in a zero even when the array is
            // full.
            char text[sizeof(event.edit.text) + 1] = {};
            std::memcpy(text, event.edit.text, sizeof(event.edit.text));
            OnEditing(event.edit.windowID, text, event.edit.start);
            return 1;
        }
        case SDL_TEXTEDITING_EXT:
            if (s.enabled)
                OnEditing(event.editExt.windowID, event.editExt.text ? event.editExt.text : "", event.editExt.start);
            // The extended event owns a heap text that its receiver frees, also while the layer is
            // off. The event must not be handled a second time after this.
            SDL_free(event.editExt.text);
            return 1;
        case SDL_TEXTINPUT: {
            // With no window attached the result is 0, even for an event whose window is 0.
            if (!s.enabled)
                return !keyText && s.window && event.text.windowID == s.window ? 2 : 0;
            ImeComposition& comp = ImeGlobals().comp;
            // Text outside a composition is ordinary typing and stays with the caller.
            if (!comp.composing)
                return 0;
            // Two blocks go out, and their order matters: the first shows the result in place with
            // the caret behind it, the second the cleared state after ImeEndComposition.
            ImeResult(&comp, event.text.text, (u32)strnlen(event.text.text, sizeof(event.text.text)));
            QueueComposition(event.text.windowID);
            ImeEndComposition(&comp);
            QueueComposition(event.text.windowID);
            return 1;
        }
        default: return 0;
    }
}

// ---- Language ---------------------------------------------------------------------------------------------
u32 ImeLanguageFromLocale(const char* locale) {
    if (!locale)
        return IME_LANG_NONE;
    // Compares the beginning only, so "ko_KR.UTF-8" matches "ko".
    auto starts = [locale](const char* prefix) { return std::strncmp(locale, prefix, std::strlen(prefix)) == 0; };
    if (starts("ko"))
        return IME_LANG_KOR;
    // Chinese needs its region: "zh_TW.UTF-8" gives IME_LANG_CHT, while a bare "zh" falls through
    // to IME_LANG_NONE.
    if (starts("zh_TW") || starts("zh_HK"))
        return IME_LANG_CHT;
    if (starts("zh_CN") || starts("zh_SG"))
        return IME_LANG_CHS;
    if (starts("ja"))
        return IME_LANG_JPN;
    return IME_LANG_NONE;
}

u32 ImeGetLanguage() {
    ImeState& s = ImeGlobals();
    if (!s.languageRead) {
        const char* locale = nullptr;
        // The order of precedence that POSIX gives these variables; an empty one counts as unset.
        // With LC_ALL empty, LC_CTYPE unset and LANG "ja_JP.UTF-8" the language is IME_LANG_JPN.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                locale = value;
                break;
            }
        }
        s.language     = ImeLanguageFromLocale(locale);
        // Later changes of the environment go unseen until ImeInit or ImeResetForTest clears this
        // flag.
        s.languageRead = true;
    }
    return s.language;
}

void ImeResetForTest() {
    ImeState& s = ImeGlobals();
    if (s.enabled && ImeVideoRuns())
        SDL_StopTextInput();
    s.enabled = false;
    s.window  = 0;
    Clear(&s.comp);
    s.languageRead = false;
}
