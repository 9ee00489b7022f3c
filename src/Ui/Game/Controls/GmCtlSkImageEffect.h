// The overlays of the skill image: frames laid over a skill's icon that show its state. Each is
// a frame class of its own (a procedure that names no base class and passes nothing on) with
// class-wide image lists made at its class init and closed at the class teardown; the skill
// image makes and destroys them as its children and drives them with the messages below.
//
//   SkillImageHotkeyFlagEffect   highlight of a hot-key flag                     (child 0)
//   SkillImageChargeEffect       the adrenaline fill, animated, blinking out     (child 1)
//   SkillImageProgressEffect     a progress bar that runs down by itself         (child 3)
//   SkillImageDisabledEffect     the disabled veil                               (child 4)
//   SkillImageOverlay5Effect     overlay 5                                       (child 5)
//   SkillImageHotkeyEffect       the picture of the bound key or button          (child 6)
//   SkillImageDownloadEffect     placeholder while the icon file is missing      (child 7)
//   SkillImageHoverEffect        hover highlight                                 (child 8)
//   SkillImageStateAEffect       animated state overlay A                        (child 9)
//   SkillImageStateBEffect       state overlay B                                 (child 10)
//   SkillImageIdleGlowEffect     idle glow                                       (child 11)
//   SkillImageRechargeEffect     the recharge clock; notifies 7 when it ends     (child 12)
//   SkillImageRequirementsEffect combo, weapon and failure marks                 (child 13)
//   SkillImageSelectedEffect     selection highlight                             (child 14)
//
// Times come from the game server: the progress and recharge overlays clamp the remaining time
// into 0..total (an infinite remaining time kept) and take a total that is not above 0, or not
// a number, as nothing left to run. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

class GmClock;

namespace Controls {

// Charge overlay: p1 const float* fill fraction (clamped to 0..1); p1 const float* countdown
// seconds, after which the fill hides, blinking for its last 4 seconds.
constexpr u32 SKILL_IMAGE_CHARGE_MSG_SET_FRACTION  = 85;
constexpr u32 SKILL_IMAGE_CHARGE_MSG_SET_COUNTDOWN = 86;
// Progress overlay: p1 const u32* ARGB bar colour; p1 const float[2] {remaining, total} seconds.
constexpr u32 SKILL_IMAGE_PROGRESS_MSG_SET_COLOR = 85;
constexpr u32 SKILL_IMAGE_PROGRESS_MSG_SET_TIME  = 86;
constexpr u32 SKILL_IMAGE_PROGRESS_BAR_MAX       = 10000;
// Hot-key label: p1 the key action id (CONST_KEY_FIRST..CONST_KEY_TERM - 1) or 0.
constexpr u32 SKILL_IMAGE_HOTKEY_MSG_SET_ACTION = 85;
// Recharge overlay: p1 const float[2] {remaining, total} seconds; {+inf, +inf} never ends.
constexpr u32 SKILL_IMAGE_RECHARGE_MSG_START = 85;
// Requirements overlay: p2 u32* the failure mark; p1 const SkillImageRequirements*, p2 u32*
// changed (may be null).
constexpr u32 SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED = 85;
constexpr u32 SKILL_IMAGE_REQUIREMENTS_MSG_SET        = 86;

constexpr u32 SKILL_STIPULATIONS_PROVIDED_COMBOS = 6;  // provided combo indices 0..5; 6 none
constexpr u32 SKILL_STIPULATIONS_REQUIRED_COMBOS = 5;  // required combo indices 0..4; 6 none
constexpr u32 SKILL_STIPULATIONS_COMBO_NONE      = 6;
constexpr u32 SKILL_STIPULATIONS_WEAPON_TYPES    = 9;  // weapon type indices 0..8; 9 none

struct SkillImageRequirements {
    u32 providedCombo;       // 0..5, or 6
    u32 requiredCombo;       // 0..4, or 6
    u32 requiredWeaponType;  // 0..8, or 9
    u32 requirementsFailed;
};

constexpr float SKILL_IMAGE_ANIM_STEP = 0.0625f;  // seconds per frame of the 16-frame animations
constexpr float SKILL_IMAGE_BLINK_TIME = 4.0f;    // the charge fill blinks this long before hiding

// The per-frame objects (their first field the frame id), in the class's slot of the frame.
struct SkillImageChargeEffect {
    FrameId m_frameId;
    float   m_fraction;
    u32     m_frame;
    float   m_frameTimer;
    float   m_countdown;
    float   m_blinkThreshold;
    u32     m_hidden;

    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
struct SkillImageProgressEffect {
    FrameId m_frameId;
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
struct SkillImageHotkeyEffect {
    FrameId m_frameId;
    u32     m_actionId;
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
struct SkillImageDownloadEffect {
    FrameId m_frameId;
    u32     m_pendingFileId;
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
struct SkillImageStateAEffect {
    FrameId m_frameId;
    u32     m_frame;
    float   m_frameTimer;
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
struct SkillImageRechargeEffect {
    FrameId  m_frameId;
    GmClock* m_clock;
    HGrModel m_model;
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
struct SkillImageRequirementsEffect {
    FrameId                m_frameId;
    SkillImageRequirements m_state;
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
};
// Overlays that keep no state beyond their frame id.
struct SkillImageHotkeyFlagEffect { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };
struct SkillImageDisabledEffect   { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };
struct SkillImageOverlay5Effect   { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };
struct SkillImageHoverEffect      { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };
struct SkillImageStateBEffect     { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };
struct SkillImageIdleGlowEffect   { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };
struct SkillImageSelectedEffect   { static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2); };

}  // namespace Controls
