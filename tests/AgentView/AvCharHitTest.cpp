// The hit reaction: a struck character's model plays the reaction sequence (53, kneeling 54) as a
// deformer overlay, lighter for a normal hit than for a heavy one; a hit with the sound only, a
// knocked-down or a dead-shown victim shows none.
#include "AvCharKit.h"

#include "AgentView/AvChar.h"
#include "Engine/Model/MdlInstance.h"

#include <utility>
#include <vector>

namespace {

using namespace avtest;

constexpr u32 VICTIM_FILE = 0x6104;

class AvCharHit : public AvCharTestBase {
protected:
    void SetUp() override {
        AvCharTestBase::SetUp();
        const HModel model = Model(VICTIM_FILE, {{2}, {15}, {16}, {53, 0.5f}, {54, 0.5f}});
        // Both reaction sequences move the body's bone as deformers (bone ids count from 1).
        ModelSkeleton* skel = MdlFromHandle(model)->m_skel;
        for (u32 animation : {53u, 54u}) {
            ModelTransformRef group;
            group.words[0]   = Key(animation);
            group.transforms = {1};
            skel->transformRefs.push_back(group);
        }
        DefineClass(9, VICTIM_FILE, 0, 20);
    }
    // The overlays on a view's model: {sequence key, weight}.
    static std::vector<std::pair<u32, float>> Overlays(CAvChar* view) {
        std::vector<std::pair<u32, float>> out;
        for (const MdlDeformer& layer : MdlFromHandle(view->m_model)->m_deformers)
            out.push_back({layer.cursor.seq->key, layer.weight});
        return out;
    }
};

TEST_F(AvCharHit, TheStruckCharacterPlaysItsReactionAsAnOverlay) {
    using Overlay = std::vector<std::pair<u32, float>>;
    const struct {
        const char* what;
        u32         flags;
        u32         status;     // the victim's visible status
        u32         animFlags;  // the victim's play flags
        bool        dead;
        Overlay     expected;
    } cases[] = {
        {"normal hit", 0, 0, 0, false, {{Key(53), 0.2f}}},
        {"heavy hit", 1, 0, 0, false, {{Key(53), 0.3f}}},
        {"kneeling victim", 0, 0x4000, 0, false, {{Key(54), 0.2f}}},
        {"the sound only", 0x10000, 0, 0, false, {}},
        {"knocked down", 0, 0, AV_PLAY_KNOCKDOWN, false, {}},
        {"dead-shown", 1, 0, 0, true, {}},
    };
    CAvChar* striker = AddChar(80, MONSTER, 3);
    AgentId  id      = 81;
    for (const auto& c : cases) {
        CAvChar* victim = AddChar(id, CHAR_CLASS_MONSTER_BASE | 9, 1);
        ASSERT_NE(victim->m_model, nullptr);
        ASSERT_TRUE(Overlays(victim).empty());
        victim->m_dataVisible.status = c.status;
        victim->m_animFlags |= c.animFlags;
        if (c.dead)
            victim->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
        striker->ShowHit(id, c.flags, 0);
        EXPECT_EQ(Overlays(victim), c.expected) << c.what;
        ++id;
    }
}

}  // namespace
