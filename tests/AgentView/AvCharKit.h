// The character views' test bench: composite data, monster classes over test models whose
// sequences stand for character animations (with events), character views over new agents and
// the local party.
#pragma once

#include "AvTestKit.h"

#include "AgentView/AvCharAnim.h"
#include "Base/Rtl/Exe/File.h"
#include "Char/Cli/CharCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCliContext.h"

#include <algorithm>

namespace avtest {

constexpr u32 MONSTER_FILE = 0x6101, OTHER_FILE = 0x6102;
constexpr u32 MONSTER = CHAR_CLASS_MONSTER_BASE | 5, FORM = CHAR_CLASS_MONSTER_BASE | 6;

class AvCharTestBase : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        LoadComposites();
        Model(MONSTER_FILE, {{2}, {15}, {16}});
        Model(OTHER_FILE, {{2}, {15}});
        DefineClass(5, MONSTER_FILE, 0, 20);
        DefineClass(6, OTHER_FILE, 0, 30);
    }
    // The sequence key of an animation under letter set 0.
    static u32 Key(u32 animation) {
        return AvSeqKey((u32)AvCharAnimGetRow(animation).seq, AvAnimGetLetterSet(0).letter);
    }
    struct AnimDesc {
        u32                                  animation;  // or a sequence key of its own (key != 0)
        float                                seconds = 1.0f;
        std::vector<std::pair<float, u32>> events = {};  // {seconds, kind}
        u32                                  key = 0;
    };
    // A model under the path of an archive file id with one sequence of each animation.
    HModel Model(u32 fileId, const std::vector<AnimDesc>& animations) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        std::vector<SeqDesc> seqs;
        for (const AnimDesc& a : animations)
            seqs.push_back({a.key ? a.key : Key(a.animation), 0, (u32)(a.seconds * 100000.0f + 0.5f), a.events});
        std::sort(seqs.begin(), seqs.end(), [](const SeqDesc& x, const SeqDesc& y) { return x.key < y.key; });
        return MakeModel(path, seqs);
    }
    static void DefineClass(u32 index, u32 file, u32 flags, u32 level) {
        CharCliCharInfo info{};
        info.modelFile  = file;
        info.flags      = flags;
        info.level      = level;
        info.appearance = 100u << 24;
        CharCliMonsterClassSet(index, &info, u"\x0108");
    }
    // A character view over a new agent (allegiance 3 unless said).
    CAvChar* AddChar(u32 id, u32 classId, u32 allegiance = 3, u32 playerId = 0) {
        AddAgent(id, 100.0f * (float)id, 100);
        auto* view = new CAvChar(id, AV_TYPE_CHAR, classId, allegiance, playerId);
        ManagerAddAgent(view);
        return view;
    }
    static void RestartMap(u32 kind) {
        AvMapShutdown();
        MissionCliSetMapForTest(kind, 10);
        AvMapInit();
    }
    // The local party, made empty on first use.
    static PartyClient::Party* OwnParty() {
        PyCliContext* context = PartyCliGetContext();
        if (!context->m_partyClient) {
            context->m_partyClient = PartyCliNewParty(context, 9);
            context->parties.resize(10, nullptr);
            context->parties[9] = context->m_partyClient;  // the context frees it
        }
        return context->m_partyClient;
    }
    // The pending triggers of a view: {type, seconds until they fire}.
    static std::vector<std::pair<u32, float>> Pending(CAvChar* view) {
        std::vector<std::pair<u32, float>> out;
        for (IAgentView::CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            if (!t->fired)
                out.push_back({t->type, t->fireTime - (float)TriggerGetClock()});
        return out;
    }
    // The seconds until the first pending trigger of a type (-1: none).
    static float Due(CAvChar* view, u32 type) {
        for (const auto& p : Pending(view))
            if (p.first == type)
                return p.second;
        return -1;
    }
};

}  // namespace avtest
