// Inside the edit control: its two classes. CtlEdit.cpp holds the text model, keys, clipboard,
// focus and input-method handling; CtlEditDisplay.cpp how the text shows, the multi-line lines
// and their navigation.
#pragma once

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlUtils.h"

// Key codes both halves handle.
constexpr u32 CTL_KEY_END  = 23;
constexpr u32 CTL_KEY_HOME = 24;

struct CtlEditClause {
    u32 start, end, attribute;
};

struct CtlEditRange {
    u32 min, max;
};

class CtlEdit {
public:
    virtual ~CtlEdit();
    virtual int  HitTest(float2 point);  // moves m_cursor; 1 when it did
    virtual void SetText(const char16_t* text);
    virtual void ContentUpdate(const FrameMsgContentUpdate* msg);
    virtual void PostCreate();
    // Before the common key handling: 0 the edit was destroyed, 1 the common handling follows,
    // 2 the key was handled.
    virtual int  KeyDown(const FrameMsgKey* key);
    virtual void MouseDown(const FrameMsgMouse* msg);
    virtual void MouseWheel(const FrameMsgMouse*) {}
    virtual void ScrollNotify(const FrameMsgNotify*) {}

    FrameId m_frameId = 0;
    u32     m_style = 0;
    u32     m_cursor = 0;
    u32     m_anchor = 0;
    TArray<CtlEditClause> m_clauses{16};
    u32     m_composing = 0;
    u32     m_imeOpen = 0;
    u32     m_imeTargetSelect = 0;
    u32     m_imeState[2] = {0, 0};
    float2  m_imeCaret{0, 0};
    u32     m_laidOut = 0;
    u32     m_keyboardShown = 0;
    u32     m_keyboardPending = 0;
    float   m_scrollX = 0;
    u32     m_maxCharCount = 0xFFFF;
    u32     m_readOnly = 0;
    TArray<char16_t> m_text{128};
    TArray<char16_t> m_hint{128};
    i32     m_hintDecoded = -1;
    TArray<u32> m_charAttributes{64};
    float2  m_mouseDown{0, 0};
    u32     m_mouseHeld = 0;
    float4  m_client{0, 0, 0, 0};  // the client rectangle in the frame's coordinates, from the last layout

    // ---- Model (CtlEdit.cpp) ----
    u32  Count() const { return m_text.Count(); }  // with the terminator
    u32  Length() const { return m_text.Count() - 1; }
    u32  SelMin() const { return m_cursor < m_anchor ? m_cursor : m_anchor; }
    u32  SelMax() const { return m_cursor < m_anchor ? m_anchor : m_cursor; }
    i64  FreeSpace() const;
    bool Filtered() const;  // a case style or MULTIWORD
    void DeleteRange(u32 start, u32 end);
    void DeleteSelection();
    void Insert(const char16_t* text, u32 count);
    // A password's text is a secret: its block is wiped before it goes back to the heap, and it
    // moves to a larger one only through ReserveText, which wipes the old one.
    bool Secret() const;
    void ReserveText(u32 count);  // room for count units
    void WipeText();              // the whole block
    // Re-limits after a change; wholeFilter: also filter the whole text; force: hand the text to
    // the text service even when nothing changed.
    void Limit(bool wholeFilter, bool force);
    void ClampIndices();
    void PassSelection();
    void PassText();
    bool IsImeFocus() const;
    bool Notify(u32 notifyId, void* p1 = nullptr);  // false when the edit was destroyed
    bool Invalidate();  // content and size; false when the edit was destroyed (by its parent)
    void CancelComposition();
    bool CloseIme();  // false when the edit was destroyed
    void RefreshCapsWarning();
    void OfferKeyboard();
    bool HintShown() const;
    const char16_t* DisplayText(TArray<char16_t>* scratch) const;

    // ---- Display (CtlEditDisplay.cpp) ----
    struct Visual {
        u32  primary, secondary, caret, selection;
        bool blink, showCaret;
    };
    Visual VisualIndices() const;
    float  IndicatorWidth() const;
    float  MeasurePrefix(const char16_t* text, u32 count) const;
    u32    CharAtX(const char16_t* text, u32 count, float x) const;  // the nearer boundary
    void   DrawRuns(const char16_t* display, u32 lineStart, u32 lineEnd, float lineX, float4 lineRect);
    void   PlaceImeWindows();
};

class CtlEditMultiLine : public CtlEdit {
public:
    int  HitTest(float2 point) override;
    void SetText(const char16_t* text) override;
    void ContentUpdate(const FrameMsgContentUpdate* msg) override;
    void PostCreate() override;
    int  KeyDown(const FrameMsgKey* key) override;
    void MouseWheel(const FrameMsgMouse* msg) override;
    void ScrollNotify(const FrameMsgNotify* msg) override;

    CtlEditRange m_displayedChars{0, 0};
    CtlEditRange m_lineBack{0, 0}, m_lineForward{0, 0}, m_pageBack{0, 0}, m_pageForward{0, 0}, m_caretRange{0, 0};
    CtlEditRange m_caretLine{0, 0}, m_prevLine{0, 0}, m_nextLine{0, 0};
    float4 m_textRect{0, 0, 0, 0};
    float  m_caretX = 0;
    i32    m_firstLine = -1;
    u32    m_followCaret = 0;
    CtlStepAccumulator m_wheel{0, 120, CTL_STEP_RESET_ON_TURN};

    bool SetDisplayed(CtlEditRange range);  // invalidates when it changed; false when the edit was destroyed
    void FollowCaret();                     // after a key or a typed character: keep the caret in view
    void StepTo(const CtlEditRange& range);
};
