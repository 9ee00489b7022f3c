// The agent view base: what every view of an agent shares (characters, gadgets, items derive
// from it): the agent id and view type, the position, facing and orientation following the
// agent, the model and its bounds, the opacity with its distance fade, the flag word behind the
// hover highlight, target rings and name tags, the ray tests of mouse picking, and the name-tag
// and floating-text messages.
//
//   CAvAgent               the base class (nine virtual operations)
//   AV_TYPE_*              view types, which are also filter bits
//   AV_AGENT_FLAG_*        the view flags
//   AvAgentGetNameState    the name-tag rule
//   AvNameTagMsg, AvFloatNumberMsg   UI message payloads
//
// The world's z axis points down: up is (0, 0, -1). Views live in the manager (AvManager.h),
// which runs their per-frame calls. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MathVec.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

namespace IAgentView {
class CTrigger;
}

constexpr u32 AV_TYPE_CHAR   = 219;   // the allegiance bits 0x1, 0x2, 0x8, 0x10, 0x40, 0x80
constexpr u32 AV_TYPE_GADGET = 512;
constexpr u32 AV_TYPE_ITEM   = 1024;

constexpr u32 AV_AGENT_FLAG_NO_ALTITUDE      = 0x1;
constexpr u32 AV_AGENT_FLAG_DRAWN            = 0x2;
constexpr u32 AV_AGENT_FLAG_TRANSLUCENT      = 0x4;
constexpr u32 AV_AGENT_FLAG_HOVER_CANDIDATE  = 0x8;
constexpr u32 AV_AGENT_FLAG_HIGHLIGHT        = 0x10;
constexpr u32 AV_AGENT_FLAG_NEAR             = 0x20;
constexpr u32 AV_AGENT_FLAG_ALIGN_GROUND     = 0x40;
constexpr u32 AV_AGENT_FLAG_TARGET           = 0x80;
constexpr u32 AV_AGENT_FLAG_SECONDARY_TARGET = 0x100;
constexpr u32 AV_AGENT_FLAG_SUSPENDED        = 0x200;
constexpr u32 AV_AGENT_FLAG_FILTER_A         = 0x400;
constexpr u32 AV_AGENT_FLAG_NAME_SUPPRESSED  = 0x800;
constexpr u32 AV_AGENT_FLAG_FILTER_B         = 0x1000;
constexpr u32 AV_AGENT_FLAG_TURN_LEFT        = 0x2000;
constexpr u32 AV_AGENT_FLAG_TURN_RIGHT       = 0x4000;

constexpr float AV_NEAR_DISTANCE     = 1500.0f;
constexpr float AV_FADE_START        = 4750.0f;
constexpr float AV_FADE_END          = 5000.0f;
constexpr u32   AV_HIGHLIGHT_EFFECT  = 5;  // the model effect of the hover highlight


struct AvHighlight {
    u32 colour;  // ARGB
    u32 art;     // selection art below SELECT_ART
};

struct AvNameInfo {
    const char16_t* text;  // coded; null: no name
    u32             fullDisplay;
    u32             colour;     // ARGB
    u32             dimColour;  // ARGB, while the tag shows only by proximity
    u32             extra;
};

struct AvNameTagMsg {
    u32             agentId;
    u32             full;
    u32             full2;
    const char16_t* text;
    u32             mode;  // 0 normal, 1 target, 2 highlighted
    u32             colour;
    u32             extra;
    u32             highlighted;  // 0x100 or 0
    const char16_t* secondaryText;
    u32             secondaryColour;
    u32             secondaryExtra;
};

struct AvFloatTextMsg {
    u32             agentId;
    u32             kind;
    const char16_t* text;
    u32             colour;
    u32             a, b;
};

struct AvFloatNumberMsg {
    u32             agentId;
    u32             c;
    const char16_t* skillName;  // null for none
    u32             zero1;
    u32             kind;
    u32             unused1;
    u32             skill;
    u32             style;
    u32             source;
    u32             amount;
    u32             zero2;
};

struct AvFloatEffectMsg {
    u32 agentId, d, a, b, c, unused1, zero1, unused2, zero2, zero3;
};

struct AvBounds {
    float radius;
    float height;
};

// shown: the tag is on; proximityOnly: it shows only because the view is near and filter B matches.
void AvAgentGetNameState(u32 flags, bool* shown, bool* proximityOnly);

class CAvAgent {
public:
    CAvAgent(u32 agentId, u32 type);

    virtual int  GetHighlight(bool targeted, AvHighlight* out);
    virtual void GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary);
    virtual ~CAvAgent();
    virtual void Update(float elapsed);
    virtual void FlushPending();
    virtual bool HitTest(const Vec3* origin, const Vec3* dir, float* distance);
    // When not culled: fade, animate, append the render models, set AV_AGENT_FLAG_DRAWN, true.
    virtual bool Render(bool culled, float elapsed, TArray<HGrModel>* drawList) = 0;
    virtual u32  TestFilter(u32 mask, float* penalty);
    virtual void OnTrigger(IAgentView::CTrigger* trigger);

    CAvAgent(const CAvAgent&) = delete;
    CAvAgent& operator=(const CAvAgent&) = delete;

    void  SetFlags(u32 mask, bool on);
    void  NotifyFlagChange(u32 oldFlags, u32 newFlags, bool force);
    bool  IsNameShown() const;
    bool  TurnTowardsAgent(float elapsed);
    float GetGroundZ(const AgentPoint& point, Vec3* normalOut);
    void  ComputeAxes(const Vec3& normal);
    void  GetActionPoint(u32 key, Vec3* out);
    Vec3* GetVelocity(Vec3* out);
    void  SetHighlight(bool on);
    void  SetTargeted(bool on);
    void  SetSecondaryTarget(bool on);
    void  CreateSelectArt(bool targeted);
    bool  RayNearCylinder(const Vec3* origin, const Vec3* dir, float maxDistance, float widen) const;
    bool  PickModel(HGrModel entry, const Vec3* origin, const Vec3* dir, float* distance) const;
    void  SetModel(HModel model);
    void  ReleaseModel();
    void  UpdateFade();
    void  SetBaseAlpha(u8 alpha) { m_baseAlpha = alpha; }
    void  SetTranslucent(bool on);
    void  SetAlignToGround(bool on);
    void  SetScale(float scale, bool applyToModel);

    void PostFloatingText(u32 kind, const char16_t* text, const u32* colour, u32 a, u32 b);
    void PostFloatingNumber(u32 amount, u32 source, u32 c);
    void PostFloatingSkillNumber(u32 skill, u32 amount, u32 source, u32 c);
    void PostFloatingEffect(u32 a, u32 b, u32 c, u32 d);

    const AvBounds& Bounds() const { return m_bounds[1]; }
    AgentPoint      MapPoint() const { return AgentPointMake(m_position.x, m_position.y, m_plane); }

    PartitionObjectRecord m_partition;  // tags, cell rectangle and the two visibility stamps
    TLink<CAvAgent>       m_listLink;
    TLink<CAvAgent>       m_selectLink;
    u32                   m_agent = 0;
    float                 m_groundZ = 0;
    AvBounds              m_bounds[3] = {};
    float                 m_facingAngle = 0;
    float2                m_facing{1, 0};
    u32                   m_flags = 0;
    u32                   m_plane = 0;
    HModel                m_model = nullptr;
    Vec3                  m_groundNormal{0, 0, -1};
    u8                    m_modelAlpha = 255;
    u8                    m_baseAlpha = 255;
    AgentPoint            m_altPoint = {AGENT_INVALID_POSITION, 0xFFFFFFFF, nullptr};
    Vec3                  m_position{0, 0, 0};
    u16                   m_drawCount = 0, m_drawStart = 0;
    float                 m_scale = 1.0f;
    HMapOverlay           m_selectArt = nullptr;
    u32                   m_type = 0;
    Vec3                  m_velocity{0, 0, 0};
    Vec3                  m_forward{1, 0, 0};
    Vec3                  m_up{0, 0, -1};

protected:
    void PlaceModel();  // the model at the position with the current axes
    // The ray against an upright cylinder at the position (z - height to z); distance as HitTest's.
    bool HitCylinder(const Vec3* origin, const Vec3* dir, float* distance, float radius, float height) const;
    // The same between two heights (z grows downwards: top < bottom).
    bool HitCylinderBetween(const Vec3* origin, const Vec3* dir, float* distance, float radius, float top,
                            float bottom) const;
};

constexpr i32 AV_AGENT_PARTITION_OFFSET = LINK_OFFSET(CAvAgent, m_partition);
constexpr i32 AV_AGENT_LIST_OFFSET      = LINK_OFFSET(CAvAgent, m_listLink);
constexpr i32 AV_AGENT_SELECT_OFFSET    = LINK_OFFSET(CAvAgent, m_selectLink);
