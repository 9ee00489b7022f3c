// Streaks behind moving models.
#include "AgentView/AvStreak.h"

#include "AgentView/AvUtil.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Draws a fading ribbon behind a moving model. AvStreakCreate samples a first edge of two trail
// points and links a CAvStreak into s_streaks. AvStreakRenderAll then calls Update on each streak,
// which fades the existing segments, samples the model again and has AddSegment append the quads
// now due. Finished streaks are unlinked; the render models of the others go to the caller's list.
// s_streaks holds its own reference, so closing the handle does not end a streak. s_freeSlots is
// scratch shared by all streaks, rebuilt in each Update.
constexpr u32   HANDLE_KEY_STREAK   = HandleKey("strk");
constexpr u32   TEXTURE_FLAGS       = 64;
constexpr u32   MATERIAL_TEX_OP     = 7;
constexpr u32   MATERIAL_TEX_FLAGS  = 66;
constexpr u32   MATERIAL_FLAGS      = 194;
constexpr u32   RENDER_CATEGORY     = 2;
constexpr float HUE_STEP            = 0.06283186f;  // 2 pi / 100 radians
constexpr u32   WHITE               = 0x00FFFFFF;

struct Edge {
    Vec3 a, b;  // tip and base
};

}  // namespace

class CAvStreak : public CRefObject {
public:
    ~CAvStreak() override {
        HandleCloseSafe(m_grModel);
        HandleCloseSafe(m_dynaset);
        HandleCloseSafe(m_model);
    }

    float             m_age = 0;
    ConstStreak       m_class{};
    u8                m_startAlpha = 0;
    float             m_createRate = 0;  // segments a second
    HGrDynaset        m_dynaset    = nullptr;
    HGrModel          m_grModel    = nullptr;
    float             m_fadeRate   = 0;  // alpha units a second
    // The last two edges sampled for segments: new curves start at m_latest, and m_older only
    // shapes their bend. Both equal the first edge until segments are added.
    Edge              m_older{}, m_latest{};
    // Slot of the segment added last, where the next one joins on; -1 when there is none or it has
    // faded out.
    i32               m_newest = -1;
    // The bounds start inverted, so the first Extend sets them; after that they only grow, even
    // when old segments fade.
    Vec3              m_max{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    Vec3              m_min{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    u32               m_slots   = 0;
    u32               m_created = 0;
    HModel            m_model   = nullptr;
    TLink<CAvStreak>  m_link;
};

namespace {

TList<CAvStreak> s_streaks(LINK_OFFSET(CAvStreak, m_link));
TArray<u32>                          s_freeSlots;

// The model's trail points: its first two points of the trail key, or (when allowed) 5 units
// above and below its origin point.
bool SampleTrail(HModel model, bool allowOrigin, Edge* out) {
    Vec3 points[2];
    if (AvUtilGetActionPoints(model, AV_STREAK_TRAIL_KEY, 2, points)) {
        *out = {points[0], points[1]};
        return true;
    }
    Vec3 origin;
    if (!allowOrigin || !AvUtilGetActionPoint(model, 0, &origin))
        return false;
    *out = {{origin.x, origin.y, origin.z + AV_STREAK_ORIGIN_HALF},
            {origin.x, origin.y, origin.z - AV_STREAK_ORIGIN_HALF}};
    return true;
}

void Extend(CAvStreak* s, const Vec3& p) {
    ASSERT_MSG(p.x != HUGE_VALF, "position.x != (float)HUGE_VAL");
    s->m_min = {std::min(s->m_min.x, p.x), std::min(s->m_min.y, p.y), std::min(s->m_min.z, p.z)};
    s->m_max = {std::max(s->m_max.x, p.x), std::max(s->m_max.y, p.y), std::max(s->m_max.z, p.z)};
}

u8 Alpha(const AvStreakVertex& v) {
    return (u8)(v.color >> 24);
}

u32 Color(u32 alpha) {
    return WHITE | alpha << 24;
}

// The vertices of every slot while an update writes them.
class Lock {
public:
    explicit Lock(CAvStreak* s) : m_streak(s) {}
    ~Lock() { Release(); }
    // Locks on first use, so an update that touches no vertex never locks. The pointer is good
    // only until Release and must then be fetched again.
    AvStreakVertex* Get() {
        if (!m_vertices)
            m_vertices = (AvStreakVertex*)GrDynasetLockVertices(m_streak->m_dynaset,
                                                                m_streak->m_slots * AV_STREAK_SLOT_VERTICES);
        return m_vertices;
    }
    void Release() {
        if (m_vertices)
            GrDynasetUnlockVertices(m_streak->m_dynaset, &m_streak->m_min, &m_streak->m_max);
        m_vertices = nullptr;
    }

private:
    CAvStreak*      m_streak;
    AvStreakVertex* m_vertices = nullptr;
};

// A cubic from p1 at x = 0 to p2 at x = 1, with p0 only bending it. The weights sum to 1; at x =
// 0.5 they are -0.09375, 0.6875 and 0.40625.
Vec3 Curve(const Vec3& p0, const Vec3& p1, const Vec3& p2, float x) {
    const float w = 0.75f * x * x - 0.25f * x * x * x;
    const float c0 = w - x / 2, c1 = 1 - 2 * w, c2 = w + x / 2;
    return {c0 * p0.x + c1 * p1.x + c2 * p2.x, c0 * p0.y + c1 * p1.y + c2 * p2.y, c0 * p0.z + c1 * p1.z + c2 * p2.z};
}

void AddSegment(CAvStreak* s, Lock* lock, u32* freeCursor, const Edge& sample, float x) {
    u32 slot;
    if (*freeCursor < s_freeSlots.Count()) {
        slot = s_freeSlots[(*freeCursor)++];
    } else {
        lock->Release();  // the set grows: unlocked with the bounds, locked again for the larger count
        slot = s->m_slots++;
    }
    AvStreakVertex* vertices = lock->Get();

    Edge oldEdge;
    u32  oldAlphaA, oldAlphaB;
    // The new segment begins on the newer edge of the last one, with its faded alphas, so the
    // ribbon shows no gap or step. If that segment is gone, it begins at the last sample with the
    // start alpha.
    if (s->m_newest >= 0) {
        const AvStreakVertex* newest = vertices + (u32)s->m_newest * AV_STREAK_SLOT_VERTICES;
        oldEdge   = {newest[5].position, newest[2].position};
        oldAlphaA = Alpha(newest[5]);
        oldAlphaB = Alpha(newest[2]);
    } else {
        oldEdge   = s->m_latest;
        oldAlphaA = oldAlphaB = s->m_startAlpha;
    }

    Edge newEdge;
    u32  newAlphaA, newAlphaB;
    // The last step takes the sample itself, not a rounded curve value. Earlier steps blend alpha
    // from the joining edge towards the start value: with start 200 and 100 at the join, x = 0.5
    // gives 150.
    if (x == 1.0f) {
        newEdge   = sample;
        newAlphaA = newAlphaB = s->m_startAlpha;
    } else {
        newEdge   = {Curve(s->m_older.a, s->m_latest.a, sample.a, x), Curve(s->m_older.b, s->m_latest.b, sample.b, x)};
        newAlphaA = MathRoundU(x * ((float)s->m_startAlpha - (float)oldAlphaA) + (float)oldAlphaA);
        newAlphaB = MathRoundU(x * ((float)s->m_startAlpha - (float)oldAlphaB) + (float)oldAlphaB);
    }

    // u follows the count of segments ever made, so neighbours agree at their common edge
    // whichever slots they occupy.
    const float     u0 = AV_STREAK_U_STEP * (float)s->m_created, u1 = u0 + AV_STREAK_U_STEP;
    const AvStreakVertex a0{oldEdge.a, Color(oldAlphaA), u0, 0}, b0{oldEdge.b, Color(oldAlphaB), u0, 1};
    const AvStreakVertex a1{newEdge.a, Color(newAlphaA), u1, 0}, b1{newEdge.b, Color(newAlphaB), u1, 1};
    AvStreakVertex* v = vertices + slot * AV_STREAK_SLOT_VERTICES;
    v[0] = a0, v[1] = b0, v[2] = b1;  // (A0, B0, B1)
    v[3] = a0, v[4] = b1, v[5] = a1;  // (A0, B1, A1)
    Extend(s, newEdge.a);
    Extend(s, newEdge.b);
    s->m_newest = (i32)slot;
    ++s->m_created;
}

// One frame of a streak: fades its segments and adds the ones due; true when it is done.
bool Update(CAvStreak* s, float t) {
    bool done = true;
    s_freeSlots.Clear();
    Lock lock(s);
    // Fading comes before adding, so this frame's new segments start unfaded and slots freed here
    // can be reused at once.
    if (s->m_slots) {
        const u32       step     = MathRoundU(t * s->m_fadeRate);
        AvStreakVertex* vertices = lock.Get();
        for (u32 slot = 0; slot < s->m_slots; ++slot) {
            AvStreakVertex* v = vertices + slot * AV_STREAK_SLOT_VERTICES;
            for (u32 i = 0; i < AV_STREAK_SLOT_VERTICES; ++i) {
                const u32 alpha = Alpha(v[i]);
                v[i].color      = Color(alpha > step ? alpha - step : 0);
            }
            // Checking the newer edge is enough: its alpha is never below the older edge's. A
            // freed slot may be overwritten, so m_newest must stop pointing to it.
            if (Alpha(v[2]) || Alpha(v[5])) {
                done = false;
            } else {
                s_freeSlots.Add(slot);
                if (s->m_newest == (i32)slot)
                    s->m_newest = -1;
            }
        }
    }
    // Before its first segment a streak has nothing visible, but it must stay alive until one
    // falls due.
    if (!s->m_created)
        done = false;

    s->m_age += t;
    ASSERT_MSG(s->m_age >= 0.0f, "m_age >= 0.0f");
    ASSERT_MSG(s->m_createRate >= 0.0f, "m_createRate >= 0.0f");
    // With word 20 and a duration of 0.5 s the rate is 40 a second; at age 0.11 s that is 4.4, so
    // 4 segments are due in total. The cap at word ends the growth, and the streak is done once
    // its last segment has faded.
    const u32 target = MathFloorU(std::min(s->m_createRate * s->m_age, (float)s->m_class.word));
    u32       freeCursor = 0;
    while (s->m_created < target) {
        // The origin is accepted here even if creation did not allow it. Losing the points ends
        // the streak at once, even with segments still visible.
        Edge sample;
        // A model that no longer answers its trail points has lost them, as one at infinity.
        if (!SampleTrail(s->m_model, true, &sample) || sample.a.x == HUGE_VALF) {
            done = true;
            break;
        }
        done = false;
        // AddSegment extends the bounds by new edges only, so the very first edge is added here.
        if (!s->m_created) {
            Extend(s, s->m_latest.a);
            Extend(s, s->m_latest.b);
        }
        // The segments due are spread between the last sample and this one, at x = 1/n up to 1.
        // They bring m_created to target, so the outer loop runs at most once.
        const u32 n = target - s->m_created;
        for (u32 k = 1; k <= n; ++k)
            AddSegment(s, &lock, &freeCursor, sample, (float)k / (float)n);
        s->m_older  = s->m_latest;
        s->m_latest = sample;
    }
    return done;
}

void Unlink(CAvStreak* s) {
    s_streaks.Unlink(s);
    s->Release();
}

}  // namespace

HStreak AvStreakCreate(u32 streakClass, HModel model, f32 duration, u32 flags, bool allowOrigin) {
    // Classes and durations come with the server's projectiles and attacks: out of range they
    // give no streak.
    if (streakClass >= STREAK_CLASSES) {
        LogMsg(LOG_ERROR, "Agent view: streak class %u refused", streakClass);
        return nullptr;
    }
    if (std::isnan(duration) || duration >= AV_STREAK_DURATION_MAX) {
        LogMsg(LOG_ERROR, "Agent view: streak duration %g s refused", (double)duration);
        return nullptr;
    }
    if (!streakClass || !model || !(duration > 0.0f))
        return nullptr;
    Edge trail;
    if (!SampleTrail(model, allowOrigin, &trail) || trail.a.x == HUGE_VALF)
        return nullptr;

    auto* s         = new CAvStreak;
    s->m_class      = *ConstStreakGet(streakClass);
    s->m_startAlpha = s->m_class.alpha;
    // A duration so short that the rate overflows keeps the largest finite one: an infinite rate
    // times the age 0 of a first update in a paused frame is no number of segments.
    s->m_createRate = std::min((float)s->m_class.word / duration, FLT_MAX);
    // scale is the time in seconds a segment takes to fade: alpha 200 and scale 0.5 give 400 units
    // a second, or 8 in a frame of 0.02 s.
    s->m_fadeRate   = (float)s->m_startAlpha / s->m_class.scale;
    s->m_model      = (HModel)HandleDuplicate(model);
    s->m_older = s->m_latest = trail;

    s->m_dynaset = GrDynasetCreate(AV_STREAK_FVF, 0);
    HGrTexture texture;
    if (s->m_class.fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(s->m_class.fileId, path);
        texture = GrTextureLoad(path, TEXTURE_FLAGS);
    } else {
        texture = GrTextureCreateColor(&AV_STREAK_COLOR_UNTEXTURED, TEXTURE_FLAGS);
    }
    // Hue counts hundredths of a turn and negatives wrap round: -25 becomes 75, about 4.71
    // radians. Saturation and value are percent offsets from 1, so -20 gives a factor of 0.8.
    const float hue = (float)(s->m_class.hue < 0 ? s->m_class.hue + 100 : s->m_class.hue) * HUE_STEP;
    GrTextureAdjust(texture, 0.0f, 1.0f, hue, (float)s->m_class.saturation * 0.01f + 1.0f,
                    (float)s->m_class.value * 0.01f + 1.0f);
    const u32   texOp = MATERIAL_TEX_OP, texFlags = MATERIAL_TEX_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, MATERIAL_FLAGS, GR_SORT_DEFAULT);
    HandleClose(texture);
    const HGrGeoset geometry = (HGrGeoset)s->m_dynaset;
    s->m_grModel             = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(material);
    GrModelSetCategory(s->m_grModel, RENDER_CATEGORY);

    s->AddRef();  // the list's
    s_streaks.LinkTail(s);
    // Null here does not mean failure, though a refusal returns the same: the list alone keeps the
    // streak alive until it is done.
    if (flags & AV_STREAK_FLAG_LIST_ONLY)
        return nullptr;
    return (HStreak)HandleCreate(s, "HStreak", HANDLE_KEY_STREAK, nullptr, nullptr);
}

void AvStreakRelease(HStreak streak) {
    // Only the caller's reference goes; a linked streak keeps growing and fading until Update
    // reports it done.
    HandleClose(streak);
}

bool AvStreakRenderAll(f32 seconds, TArray<HGrModel>* list) {
    const u32 first = list->Count();
    for (CAvStreak* s = s_streaks.Head(); s;) {
        // Taken before Update, since Unlink may destroy s.
        CAvStreak* next = s_streaks.Next(s);
        if (Update(s, seconds))
            Unlink(s);
        else
            list->Add(s->m_grModel);
        s = next;
    }
    const u32 added = list->Count() - first;
    if (added)
        GrModelSetFrustumArray(added, list->Ptr() + first);
    return added != 0;
}

void AvStreakShutdown() {
    // A streak whose handle is still open outlives this, but is no longer updated or drawn.
    while (CAvStreak* s = s_streaks.Head())
        Unlink(s);
    s_freeSlots.Free();
}

u32 AvStreakGetCount() {
    return s_streaks.Count();
}

void AvStreakGetInfo(HStreak streak, AvStreakInfo* info) {
    const CAvStreak* s = HandleGetObjectAs<CAvStreak>(streak, HANDLE_KEY_STREAK);
    ASSERT(s);
    *info = {s->m_slots, s->m_created, s->m_newest, s->m_age, s->m_dynaset, s->m_grModel};
}
