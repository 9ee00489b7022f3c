// The input-method layer: the system's input method (IBus or Fcitx behind SDL2's text input)
// composes into the focused edit control. The layer keeps a mirror of that control's text and
// selection; a composition or its result is applied to the mirror and the whole updated text
// travels in the composition block, so that the control takes the text and selection it gets.
//
//   ImeComposition, ImeClause           the composition record (the mirror)
//   Start and window   ImeInit, ImeAttachWindow, ImeShutdown, CtfInit
//   Switches           ImeEnable, ImeDisable, ImeOnSetFocus, ImeOnKillFocus, ImeSetOwnUi
//   Mirror             ImeSetText, ImeSetSelection, ImeSetRect
//   Commands           ImeCommand (the render back ends' device command), ImeCompositionCancel,
//                      ImeCompositionComplete, ImeCandidateClose, ImeCandidateSelect,
//                      ImeCandidateSelectPage
//   SDL events         ImeHandleSdlEvent (the OS input pump's text events)
//   Steps              ImeCompose, ImeResult, ImeEndComposition, ImeBuildCompositionBlock
//   Language           IME_LANG_*, ImeLanguageFromLocale, ImeGetLanguage
//
// The input method draws its own candidate and reading windows, so the candidate, reading and
// selection records (OS_MSG_IME_CANDIDATES_*, OS_MSG_IME_READING*, OS_MSG_IME_SELECTION) have no
// producer here. Game thread only (the thread that pumps the game window).
#pragma once

#include "Base/Os/Types.h"

#include <string>

constexpr u32 IME_LANG_NONE = 0;
constexpr u32 IME_LANG_KOR  = 1;
constexpr u32 IME_LANG_CHT  = 2;
constexpr u32 IME_LANG_CHS  = 3;
constexpr u32 IME_LANG_JPN  = 4;

constexpr u32 IME_MAX_CLAUSES = 256;
// The mirror keeps at most this many UTF-16 units: a composition block must fit an event record,
// whose size is 16 bits.
constexpr u32 IME_MAX_MIRROR = 16000;

struct ImeClause {
    u32 start;
    u32 end;
    u32 cls;  // 0 input, 1 target converted, 2 converted, 3 target not converted, 4 input error, 5 fixed converted, 6 other
};

struct ImeComposition {
    u32            start;     // first unit of the composition (or of the selection) in the text
    u32            end;
    u32            caret;
    u32            composing; // 1 while a composition is open
    u32            korean;    // the caret marks the whole composed character
    u32            clauseCount;
    std::u16string text;      // the edit control's text (terminated when copied into a block)
    ImeClause      clauses[IME_MAX_CLAUSES];
};

// Composition block (OS_MSG_IME_COMPOSITION's data, a MemAlloc block): the six words start, end,
// caret, composing, Korean and clause count, the text bytes (terminator included), the clause
// bytes, then the text and the clauses.
constexpr u32 IME_BLOCK_HEADER = 32;

// ---- Start and window ------------------------------------------------------------------------------
ImeComposition* ImeInit();          // once before the game window; the record with an empty text
void ImeAttachWindow(u32 window);   // the game window (SDL window id)
void ImeShutdown(u32 window);       // text input off, the record freed
int  CtfInit();                     // the text-services framework: 0, it does not exist here

// ---- Switches ----------------------------------------------------------------------------------------
// Text input on (SDL_StartTextInput) or off; each queues OS_MSG_IME_STATE {code 1 while on, else
// 0; flags the language}.
void ImeEnable(u32 window);
void ImeDisable(u32 window);
void ImeOnSetFocus(u32 window);   // queues the state record again
void ImeOnKillFocus(u32 window);
void ImeSetOwnUi(int ownUi);      // nothing: the input method draws its own windows
int  ImeIsEnabled();

// ---- Mirror --------------------------------------------------------------------------------------------
void ImeSetText(const char16_t* text, u32 length);  // the first IME_MAX_MIRROR units
void ImeSetSelection(u32 caret, u32 start, u32 end);
void ImeSetRect(i32 left, i32 top, i32 right, i32 bottom);  // the input method's window goes below it

// ---- Commands ------------------------------------------------------------------------------------------
// The device command of the render back ends: 0 disable, 1 enable, 2 candidate close, 3 select,
// 4 select page, 5 cancel the composition, 6 complete it.
void ImeCommand(u32 window, u32 op, u32 a, u32 b);
void ImeCompositionCancel();    // SDL_ClearComposition
void ImeCompositionComplete();  // nothing: the input method commits on its own keys
void ImeCandidateClose(u32 index);
void ImeCandidateSelect(u32 index, u32 candidate);
void ImeCandidateSelectPage(u32 index, u32 candidate);

// ---- SDL events ----------------------------------------------------------------------------------------
// The OS input pump's SDL_TEXTEDITING, SDL_TEXTEDITING_EXT and SDL_TEXTINPUT (sdlEvent is an
// SDL_Event); keyText is nonzero when the text event came right after the key-down that typed it.
// 1 when the layer took it (composition records were queued, an extended event's text freed),
// 0 when the text is ordinary characters (OS_MSG_CHAR), 2 when it is the input method's text to
// pass on as characters (OS_MSG_IME_CHAR). While the layer is not enabled a composition changes
// nothing and the text the input method commits to the game window is such characters: the
// keys the input method took gave no key-downs, so the text belongs to no key.
int ImeHandleSdlEvent(const void* sdlEvent, int keyText);

// ---- Steps (the record given; null means the layer's own) -------------------------------------------------
// A composition: utf8 (bytes, not necessarily terminated) replaces the text between start and
// end; end = start + its length, caret = start + cursor (in characters of utf8, cut to its
// length), composing 1, Korean from the language, no clauses. Invalid UTF-8 becomes U+FFFD.
void ImeCompose(ImeComposition* comp, const char* utf8, u32 bytes, i32 cursor, u32 language);
// The result replaces the text between start and end; start = end = its end; composing 0.
void ImeResult(ImeComposition* comp, const char* utf8, u32 bytes);
// The end: start = end; caret, composing, Korean and the clause count 0.
void ImeEndComposition(ImeComposition* comp);
// The record as a composition block; null (with an Error log) when it would not fit an event
// record. *bytes gets its size.
void* ImeBuildCompositionBlock(const ImeComposition* comp, u32* bytes);

// ---- Language ------------------------------------------------------------------------------------------
// From a locale name: "ko*" 1, "zh_TW*" and "zh_HK*" 2, "zh_CN*" and "zh_SG*" 3, "ja*" 4, else 0.
u32 ImeLanguageFromLocale(const char* locale);
u32 ImeGetLanguage();  // of the input locale (LC_ALL, LC_CTYPE, LANG, the first set)
