// The card carousel's geometry: a row of picture cards standing on a curved path across the
// window, scrolled sideways when there are more cards than fit.
//
//   UiCardParams             the carousel's create parameter
//   UiCardBuildPath          the control points of the card path for a window aspect
//   UiCardPathPosition       where card i of n stands on the path (0..1 is on it)
//   UiCardPathEval           point and direction on the path (uniform Catmull-Rom)
//   UiCardLimitScroll        the scroll clamped so that the row never leaves the window
//   UiCardStepEnabled        the next enabled card in a direction, wrapping
//   UiCardScrollIntoView     the scroll that brings the selected card inside the row
//   UiCardMakeGlowTexture    the 32 x 32 round glow of the frame's second material layer
//   UiCardStackGlyphs        a vertical caption's glyphs stacked downwards (text language 7)
//   UiCardRow                the row's state: cards, their appearance and scale springs, the
//                            selection, hovering, the arrow keys, clicks and the scroll
//   UiCardSelectProc         the carousel control drawn in three dimensions (UI_CARD_MSG_*)
//   UiCardBuildFrameMesh     the card frame's bevelled border, four corner groups
#pragma once

#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/Array.h"
#include "Ui/Spring/UiSpring.h"

// Six words, as a caller hands them to the carousel.
struct UiCardParams {
    float cardWidth;
    float cardHeight;
    float z0;             // depth of the path's ends
    float z1;             // depth of the path's middle
    float textScaleBase;  // divisor of the caption size
    u32   visibleCards;   // at least 2
};
static_assert(sizeof(UiCardParams) == 24);

constexpr float UI_CARD_FOV_DEFAULT = 1.308997f;  // 75 degrees
constexpr u32   UI_CARD_GLOW_SIZE   = 32;

// Rebuilds path with visibleCards - 1 points on a half ellipse from the left edge of the view to
// its right edge, sets the visible width at the card plane and the horizontal field of view. With
// two visible cards the path is the arc's middle point alone.
void UiCardBuildPath(const UiCardParams& params, float aspect, TArray<Vec3>* path, float* viewWidth, float* fov);

// 0.5 - 0.5 (n - 1) / (v - 1) + i / (v - 1) + scroll.
float UiCardPathPosition(u32 index, u32 count, u32 visible, float scroll);

// The point and the (unnormalised) direction at s (0..1) on the path of count points. Asserts
// that s is within 0..1.
void UiCardPathEval(const Vec3* points, u32 count, float s, Vec3* point, Vec3* direction);

// The scroll limit e = ((n - 1) / 2 - (v / 2 - 2)) / (v - 1): the scroll is clamped into -e..e
// when e >= 0 and more than v - 2 cards exist, else it is 0.
float UiCardLimitScroll(u32 count, u32 visible, float scroll);

// From the selected card (u32(-1): none, then from before the first card for +1, after the last
// for -1) up to count steps of step (+1 or -1), wrapping, to the first enabled card; u32(-1) when
// none is enabled.
u32 UiCardStepEnabled(const u8* enabled, u32 count, u32 selected, i32 step);

// The scroll target after bringing the selected card into view: unchanged while its path position
// lies within 0.1..0.9; above 0.9 it takes the place of the card k + v - 3, below 0.1 that of the
// card k + 1, with k the first card on the path.
float UiCardScrollIntoView(u32 selected, u32 count, u32 visible, float scroll);

// A round glow: pixel (row i, column j) with x = (j / 32 - 0.5) * 2, y = (i / 32 - 0.5) * 2,
// m = max(0, 1 - sqrt(x^2 + y^2)), grey floor(m^2 * 200), alpha 255; A8R8G8B8, rows top down.
void UiCardMakeGlowTexture(u32 pixels[UI_CARD_GLOW_SIZE * UI_CARD_GLOW_SIZE]);

// The text language whose vertical captions are laid out one character at a time and stacked.
constexpr u32 UI_CARD_STACKED_LANGUAGE = 7;

// A vertical caption laid out one character at a time: rects[k] is character k's rectangle
// {left, bottom, right, top} (y grows upwards; an empty one, right < left, takes no room). Each
// character moves by offsets[k] so that its top meets the bottom of the one before and its middle
// lies on the first character's middle; bounds receives the stacked column (all 0 when nothing
// takes room).
void UiCardStackGlyphs(const float4* rects, u32 count, Vec3* offsets, float4* bounds);

// Bits of a card's flags.
constexpr u32 UI_CARD_APPEARED = 0x01;
constexpr u32 UI_CARD_ENABLED  = 0x02;
constexpr u32 UI_CARD_HOVERED  = 0x04;
constexpr u32 UI_CARD_SELECTED = 0x08;
constexpr u32 UI_CARD_VERTICAL = 0x10;  // vertical caption
constexpr u32 UI_CARD_DRAWN    = 0x20;

// Notifications of the carousel to its parent.
constexpr u32 UI_CARD_NOTIFY_HOVER    = 7;  // {u32 hovered, u32 index}
constexpr u32 UI_CARD_NOTIFY_SELECT   = 8;  // {u32 activated, u32 index}
constexpr u32 UI_CARD_NOTIFY_DISABLED = 9;  // index of the disabled card clicked

// Interface sounds of the carousel (archive file ids).
constexpr u32 UI_CARD_SOUND_APPEAR = 175326;
constexpr u32 UI_CARD_SOUND_HOVER  = 175324;
constexpr u32 UI_CARD_SOUND_SELECT = 175330;

struct UiCardState {
    u32      flags;
    UiSpring scale;  // smooth time 0.1, 1 at rest
    float    glowPhase;
};

// The logic of the card carousel, apart from its models: what the carousel's messages, keys,
// clicks and frames change, and what it tells its parent.
class UiCardRow {
public:
    // code UI_CARD_NOTIFY_*; a and b the notification's two words (b unused for 9). False when the
    // answer destroyed the row with its control: the row then touches nothing of itself any more.
    // The answer may also add or clear cards.
    using NotifyProc = bool (*)(void* param, u32 code, u32 a, u32 b);
    using SoundProc  = void (*)(u32 fileId);

    void Init(const UiCardParams& params, NotifyProc notify, SoundProc sound, void* param);

    u32  Add(bool enabled);  // the new card's index; it appears from 0
    void Clear();
    void Disable(u32 index);  // a selected card hands the selection to the next enabled one
    void Enable(u32 index);
    u32  GetSelected() const { return m_selected; }
    bool IsOnPath(u32 index) const;
    void Restart();                  // every card flips up again
    void SetSelected(u32 index);     // no notification, the selected bit stays; scrolled into view
    bool Select(u32 index, u32 activated);  // false: the answer destroyed the row
    void Key(u32 key);               // 28-31
    void Click(u32 hitIndex, bool activate);  // hitIndex u32(-1): nothing hit
    void WheelH(float delta, bool focus);
    // One frame: the appearance, the scroll with its edge scrolling and limit, the scale springs
    // and glow, and hovering. hit(param, i) tells whether the mouse ray hits card i's picture.
    void Prepare(float dt, bool focus, float mouseX, bool hoverSelects, bool (*hit)(void* param, u32 index));

    u32                Count() const { return m_cards.Count(); }
    const UiCardState& Card(u32 index) const { return m_cards[index]; }
    const UiSpring&    Appearance(u32 index) const { return m_fadeIn[index]; }
    const UiSpring&    Scroll() const { return m_scroll; }
    float              PathPosition(u32 index) const;
    void               SetScrollForTest(float scroll) { m_scroll.current = m_scroll.target = scroll; }

private:
    bool Notify(u32 code, u32 a, u32 b) const;
    void Sound(u32 fileId) const;
    void ScrollIntoView();

    UiCardParams        m_params{};
    TArray<UiCardState> m_cards{64};
    TArray<UiSpring>    m_fadeIn{16};
    UiSpring            m_scroll{0.5f, 0.0f, 0.0f, 0.0f};
    u32                 m_selected   = (u32)-1;
    u32                 m_startState = 0;
    u32                 m_frames     = 0;
    float               m_clock      = 0.0f;
    NotifyProc          m_notify     = nullptr;
    SoundProc           m_sound      = nullptr;
    void*               m_param      = nullptr;
};

// ---- The control --------------------------------------------------------------------------------

// Messages of the carousel (FrameSendMessage).
constexpr u32 UI_CARD_MSG_ADD          = 85;  // p1 = const UiCardAdd*
constexpr u32 UI_CARD_MSG_CLEAR        = 86;
constexpr u32 UI_CARD_MSG_DISABLE      = 87;  // p1 = index
constexpr u32 UI_CARD_MSG_ENABLE       = 88;  // p1 = index
constexpr u32 UI_CARD_MSG_GET_SELECTED = 89;  // p2 = u32*
constexpr u32 UI_CARD_MSG_IS_ON_PATH   = 90;  // p1 = index, p2 = u32*
constexpr u32 UI_CARD_MSG_RESTART      = 91;
constexpr u32 UI_CARD_MSG_SET_SELECTED = 92;  // p1 = index
constexpr u32 UI_CARD_MSG_SET_MATERIAL = 93;  // p1 = const UiCardMaterial*
constexpr u32 UI_CARD_MSG_SET_CAPTION  = 94;  // p1 = const UiCardCaption*

struct UiCardAdd {
    u32         enabled;
    HGrMaterial picture;  // the card takes a reference of its own
    float       uv[4];    // u0, v0, u1, v1
};
struct UiCardMaterial {
    u32         index;
    HGrMaterial material;
};
constexpr u32 UI_CARD_CAPTION_VERTICAL = 0x1;
struct UiCardCaption {
    u32             index;
    u32             flags;    // UI_CARD_CAPTION_*
    FrameId         unused;
    const char16_t* codedText;
};

constexpr u32 UI_CARD_FILE_FRAME_TEXTURE = 164307;
constexpr u32 UI_CARD_FILE_GLOW_TEXTURE  = 164397;

// create parameter: const UiCardParams*
u32 UiCardSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The frame's vertices (format 0x107: position, corner group, normal, u, v) and triangles.
struct UiCardFrameVertex {
    float x, y, z;
    u32   group;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(UiCardFrameVertex) == 36);
constexpr u32 UI_CARD_FRAME_FVF = 0x107;
void UiCardBuildFrameMesh(TArray<UiCardFrameVertex>* vertices, TArray<u16>* indices);
