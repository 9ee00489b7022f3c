// Class chains, dispatch, notifications and broadcasts, checked against message logs written by
// hand from the rules of the frame system.
#include "FrameTestUtil.h"
#include "Engine/Frame/FrameTest.h"

using namespace frametest;

namespace {

using FrameMsgTest = FrameTest;

// ---- A chain A -> B -> C: each class logs "<letter> <msg>" and names its base -------------------
struct ChainSetup {
    void* bCreateParamForC = nullptr;  // what B hands C (null: unchanged)
    u32   bFlagsForC = 0;
    bool  cSendsFromCreate = false;
    bool  cAddsClass = false;  // C adds ProcX while it answers FRAME_MSG_CREATE
    bool  aCallsBase = true;
};
ChainSetup g_chain;
std::vector<std::string> g_chainLog;
std::vector<u32> g_cCreateParams;
std::vector<u32> g_cCreateFlags;

u32 ProcC(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 ProcB(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 ProcX(const FrameMsgHdr* hdr, void* p1, void* p2);

template <char Letter>
u32 ChainLog(const FrameMsgHdr* hdr) {
    g_chainLog.push_back(std::string(1, Letter) + " " + std::to_string(hdr->msgId));
    return 0;
}

u32 ProcA(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ChainLog<'A'>(hdr);
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *((FrameMsgClassCreate*)p1)->baseProc = ProcB;
    if (hdr->msgId == FRAME_MSG_EX && g_chain.aCallsBase)
        return 100 + FrameCallBaseProc(hdr, p1, p2);
    return 0;
}

u32 ProcB(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ChainLog<'B'>(hdr);
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* info = (FrameMsgClassCreate*)p1;
        *info->baseProc = ProcC;
        *info->baseFlags = g_chain.bFlagsForC;
        if (g_chain.bCreateParamForC)
            *info->baseCreateParam = g_chain.bCreateParamForC;
    }
    if (hdr->msgId == FRAME_MSG_EX)
        return 10 + FrameCallBaseProc(hdr, p1, p2);
    return 0;
}

u32 ProcC(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ChainLog<'C'>(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        g_cCreateParams.push_back((u32)(uintptr_t) * (void**)p1);
        g_cCreateFlags.push_back(hdr->flags);
        if (g_chain.cSendsFromCreate)
            FrameSendMessage(hdr->frameId, FRAME_MSG_EX + 1, nullptr, nullptr);
        if (g_chain.cAddsClass) {
            EXPECT_EQ(FrameAddClass(hdr->frameId, ProcX, 0), 3u);  // after A, the newest of the chain
        }
    }
    if (hdr->msgId == FRAME_MSG_EX)
        return 1 + FrameCallBaseProc(hdr, p1, p2);
    return 0;
}

u32 ProcX(const FrameMsgHdr* hdr, void* p1, void* p2) {
    ChainLog<'X'>(hdr);
    if (hdr->msgId == FRAME_MSG_EX)
        return 1000 + FrameCallBaseProc(hdr, p1, p2);
    return 0;
}

class FrameChainTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_chain = ChainSetup{};
        g_chainLog.clear();
        g_cCreateParams.clear();
        g_cCreateFlags.clear();
    }
    static std::vector<std::string> Lines(std::initializer_list<std::pair<char, u32>> rows) {
        std::vector<std::string> out;
        for (auto& row : rows)
            out.push_back(std::string(1, row.first) + " " + std::to_string(row.second));
        return out;
    }
};

TEST_F(FrameChainTest, ChainIsCreatedBaseLastAndDestroyedNewestFirst) {
    FrameId f = FrameCreate(0, 0, 7, ProcA, (void*)0x55, nullptr);
    EXPECT_EQ(g_chainLog, Lines({{'A', FRAME_MSG_CLASS_INIT}, {'A', FRAME_MSG_CLASS_CREATE},
                                 {'B', FRAME_MSG_CLASS_INIT}, {'B', FRAME_MSG_CLASS_CREATE},
                                 {'C', FRAME_MSG_CLASS_INIT}, {'C', FRAME_MSG_CLASS_CREATE},
                                 {'C', FRAME_MSG_CREATE}, {'B', FRAME_MSG_CREATE}, {'A', FRAME_MSG_CREATE},
                                 {'A', FRAME_MSG_NOTIFY_SELF}, {'A', FRAME_MSG_POST_CREATE}}));
    EXPECT_EQ(g_cCreateParams, std::vector<u32>{0x55});  // createParam passes down unchanged

    g_chainLog.clear();
    EXPECT_EQ(FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr), 111u);  // A -> B -> C -> 0
    EXPECT_EQ(g_chainLog, Lines({{'A', FRAME_MSG_EX}, {'B', FRAME_MSG_EX}, {'C', FRAME_MSG_EX}}));

    // A second frame of the same chain: no class init.
    g_chainLog.clear();
    FrameId g = FrameCreate(0, 0, 8, ProcA, nullptr, nullptr);
    EXPECT_EQ(g_chainLog.front(), "A " + std::to_string(FRAME_MSG_CLASS_CREATE));

    g_chainLog.clear();
    FrameDestroy(f);
    EXPECT_EQ(g_chainLog, Lines({{'A', FRAME_MSG_NOTIFY_SELF}, {'A', FRAME_MSG_DESTROY}, {'B', FRAME_MSG_DESTROY},
                                 {'C', FRAME_MSG_DESTROY}}));
    EXPECT_FALSE(FrameIsValid(f));

    // Class shutdown comes once per procedure, and only when the root goes.
    g_chainLog.clear();
    FrameDestroy(g);
    for (const std::string& line : g_chainLog)
        EXPECT_EQ(line.find(" " + std::to_string(FRAME_MSG_CLASS_SHUTDOWN)), std::string::npos) << line;
    g_chainLog.clear();
    FrameShutdown();
    std::vector<std::string> shutdown = g_chainLog;
    std::sort(shutdown.begin(), shutdown.end());
    EXPECT_EQ(shutdown, Lines({{'A', FRAME_MSG_CLASS_SHUTDOWN}, {'B', FRAME_MSG_CLASS_SHUTDOWN},
                               {'C', FRAME_MSG_CLASS_SHUTDOWN}}));
    FrameInitForTest(1);  // for the fixture's own shutdown

    // A procedure used after the shutdown is initialised again.
    g_chainLog.clear();
    FrameCreate(0, 0, 0, ProcC, nullptr, nullptr);
    EXPECT_EQ(g_chainLog.front(), "C " + std::to_string(FRAME_MSG_CLASS_INIT));
}

TEST_F(FrameChainTest, MessageFromTheBaseCreateReachesOnlyTheBase) {
    g_chain.cSendsFromCreate = true;
    FrameCreate(0, 0, 0, ProcA, nullptr, nullptr);
    std::vector<std::string> sent;
    for (const std::string& line : g_chainLog)
        if (line.ends_with(" " + std::to_string(FRAME_MSG_EX + 1)))
            sent.push_back(line);
    EXPECT_EQ(sent, std::vector<std::string>{"C " + std::to_string(FRAME_MSG_EX + 1)});
}

// The base class adds a class while it is created: the added class is created at once, before the
// classes derived from the base, and is the newest class from then on (it answers first, and its
// base is A); it is destroyed first.
TEST_F(FrameChainTest, ClassAddedByTheBaseWhileCreatingIsTheNewest) {
    g_chain.cAddsClass = true;
    FrameId f = FrameCreate(0, 0, 0, ProcA, nullptr, nullptr);
    EXPECT_EQ(g_chainLog, Lines({{'A', FRAME_MSG_CLASS_INIT}, {'A', FRAME_MSG_CLASS_CREATE},
                                 {'B', FRAME_MSG_CLASS_INIT}, {'B', FRAME_MSG_CLASS_CREATE},
                                 {'C', FRAME_MSG_CLASS_INIT}, {'C', FRAME_MSG_CLASS_CREATE},
                                 {'C', FRAME_MSG_CREATE}, {'X', FRAME_MSG_CLASS_INIT}, {'X', FRAME_MSG_CREATE},
                                 {'B', FRAME_MSG_CREATE}, {'A', FRAME_MSG_CREATE},
                                 {'X', FRAME_MSG_NOTIFY_SELF}, {'X', FRAME_MSG_POST_CREATE}}));
    g_chainLog.clear();
    EXPECT_EQ(FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr), 1111u);  // X -> A -> B -> C -> 0
    g_chainLog.clear();
    FrameDestroy(f);
    EXPECT_EQ(g_chainLog, Lines({{'X', FRAME_MSG_NOTIFY_SELF}, {'X', FRAME_MSG_DESTROY}, {'A', FRAME_MSG_DESTROY},
                                 {'B', FRAME_MSG_DESTROY}, {'C', FRAME_MSG_DESTROY}}));
}

TEST_F(FrameChainTest, BaseGetsTheCreateParamAndFlagsItsDerivedClassChose) {
    g_chain.bCreateParamForC = (void*)0x77;
    g_chain.bFlagsForC = 0x1234;
    FrameCreate(0, 0, 0, ProcA, (void*)0x55, nullptr);
    EXPECT_EQ(g_cCreateParams, std::vector<u32>{0x77});
    EXPECT_EQ(g_cCreateFlags, std::vector<u32>{0x1234});  // the header shows them without the dispatch bit
}

TEST_F(FrameMsgTest, AddedClassAnswersNextAndSetClassReplacesInPlace) {
    Logged() = {FRAME_MSG_EX};
    FrameId f = Make(0, "F");
    static std::vector<std::string> seen;
    seen.clear();
    FrameProc added = [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        seen.push_back(std::to_string(hdr->msgId) + "@" + std::to_string(hdr->reserved));
        return 9;
    };
    u32 index = FrameAddClass(f, added, 0x10);
    EXPECT_EQ(index, 1u);  // one past the previous newest class
    EXPECT_TRUE(FrameHasClass(f, added));
    EXPECT_EQ(FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr), 9u);
    EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(FRAME_MSG_CLASS_INIT) + "@0",
                                              std::to_string(FRAME_MSG_CREATE) + "@1",
                                              std::to_string(FRAME_MSG_EX) + "@1"}));
    EXPECT_TRUE(Log().empty());  // TestProc below it heard nothing

    seen.clear();
    FrameSetClass(f, index, nullptr, 0);  // the old class is destroyed
    EXPECT_EQ(seen, std::vector<std::string>{std::to_string(FRAME_MSG_DESTROY) + "@1"});
    FrameRemoveClass(f, index);
    EXPECT_FALSE(FrameHasClass(f, added));
    FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr);
    EXPECT_EQ(Log(), std::vector<std::string>{"F " + std::to_string(FRAME_MSG_EX)});
}

// Classes added on top and removed again one at a time, past the slots the record holds itself:
// each time the newest class left answers, at its own index.
TEST_F(FrameMsgTest, ClassesRemovedFromTheTopLeaveTheOneBelowAnswering) {
    Logged() = {FRAME_MSG_EX};
    FrameId f = Make(0, "F");
    FrameProc indexed = [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        return hdr->msgId == FRAME_MSG_EX ? 0x100 + hdr->reserved : 0;
    };
    std::vector<u32> indexes;
    for (u32 i = 0; i < 7; ++i)
        indexes.push_back(FrameAddClass(f, indexed, 0));
    EXPECT_EQ(indexes, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7}));
    for (u32 top = 7; top >= 1; --top) {
        SCOPED_TRACE(top);
        EXPECT_EQ(FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr), 0x100 + top);
        FrameSetClass(f, top, nullptr, 0);
        FrameRemoveClass(f, top);
    }
    EXPECT_FALSE(FrameHasClass(f, indexed));
    FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr);
    EXPECT_EQ(Log(), std::vector<std::string>{"F " + std::to_string(FRAME_MSG_EX)});
    EXPECT_EQ(FrameAddClass(f, indexed, 0), 1u);  // the slot is taken again
    EXPECT_EQ(FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr), 0x101u);
}

// Classes added by a class while it answers FRAME_MSG_CREATE: each gets its own FRAME_MSG_CREATE
// once, from FrameAddClass, becomes the newest class, and the class that added them keeps its
// param word even when the chain outgrows its first block of slots.
TEST_F(FrameMsgTest, ClassesAddedWhileCreatingTakeEffectAtOnce) {
    static std::vector<std::string> seen;
    static u32 added;
    seen.clear();
    added = 0;
    static FrameProc extra = [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY || hdr->msgId == FRAME_MSG_EX)
            seen.push_back("X" + std::to_string(hdr->msgId) + "@" + std::to_string(hdr->reserved));
        return 7;
    };
    for (u32 count : {1u, 30u}) {
        SCOPED_TRACE(count);
        static u32 toAdd;
        toAdd = count;
        seen.clear();
        FrameProc owner = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_CREATE) {
                seen.push_back("O" + std::to_string(hdr->msgId) + " " + std::to_string(**(u32**)p1));
                for (u32 i = 0; i < toAdd; ++i)
                    added = FrameAddClass(hdr->frameId, extra, 0);
                *hdr->param = (void*)(uintptr_t)0xC0DE;  // after the chain grew
            }
            if (hdr->msgId == FRAME_MSG_DESTROY) {
                seen.push_back("O" + std::to_string(hdr->msgId) + " " + std::to_string((uintptr_t)*hdr->param));
                *hdr->param = nullptr;
            }
            return 0;
        };
        static u32 createParam = 42;
        FrameId f = FrameCreate(0, 0, 0, owner, &createParam, nullptr);
        EXPECT_EQ(added, count);  // one past the owner, the last one added
        ASSERT_GE(seen.size(), 1u + count);
        EXPECT_EQ(seen[0], "O" + std::to_string(FRAME_MSG_CREATE) + " 42");
        EXPECT_EQ(seen[1], "X" + std::to_string(FRAME_MSG_CREATE) + "@1");
        EXPECT_EQ(seen.size(), 1u + count);  // no second FRAME_MSG_CREATE for the added classes
        seen.clear();
        EXPECT_EQ(FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr), 7u);
        EXPECT_EQ(seen, std::vector<std::string>{"X" + std::to_string(FRAME_MSG_EX) + "@" + std::to_string(count)});
        seen.clear();
        FrameDestroy(f);
        ASSERT_EQ(seen.size(), 1u + count);
        EXPECT_EQ(seen.back(), "O" + std::to_string(FRAME_MSG_DESTROY) + " " + std::to_string(0xC0DE));
    }
}

// ---- Notifications ---------------------------------------------------------------------------------
TEST_F(FrameMsgTest, NotificationGoesToTheFrameThenItsParentUnlessHandled) {
    Logged() = {FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY};
    FrameId parent = Make(0, "P");
    FrameId child = Make(parent, "C");
    Log().clear();
    Scripts()[parent] = [](const FrameMsgHdr* hdr, void*, void*) -> u32 { return hdr->msgId == FRAME_MSG_NOTIFY ? 42 : 0; };
    EXPECT_EQ(FrameNotifyParent(child, FRAME_NOTIFY_EX, nullptr, nullptr), 42u);
    std::string from = " from C " + std::to_string(FRAME_NOTIFY_EX);
    EXPECT_EQ(Log(), (std::vector<std::string>{"C " + std::to_string(FRAME_MSG_NOTIFY_SELF) + from,
                                               "P " + std::to_string(FRAME_MSG_NOTIFY) + from}));
    Log().clear();
    Scripts()[child] = [](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF)
            *(int*)p2 = 1;
        return 0;
    };
    FrameNotifyParent(child, FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(Log().size(), 1u);  // the parent heard nothing
}

// ---- Broadcasts --------------------------------------------------------------------------------------
TEST_F(FrameMsgTest, BroadcastReachesSubscribersInOrderOnceEach) {
    Logged() = {FRAME_MSG_EX};
    FrameId a = Make(0, "A"), b = Make(0, "B"), c = Make(0, "C");
    FrameRegisterMessage(b, FRAME_MSG_EX);
    FrameRegisterMessage(a, FRAME_MSG_EX);
    FrameRegisterMessage(b, FRAME_MSG_EX);  // no second subscription
    FrameRegisterMessage(c, FRAME_MSG_EX);
    FrameBroadcast(FRAME_MSG_EX, nullptr, nullptr);
    std::string m = " " + std::to_string(FRAME_MSG_EX);
    EXPECT_EQ(Log(), (std::vector<std::string>{"B" + m, "A" + m, "C" + m}));
    Log().clear();
    FrameUnregisterMessage(a, FRAME_MSG_EX);
    FrameUnregisterMessage(a, FRAME_MSG_EX);  // none is no error
    FrameBroadcast(FRAME_MSG_EX, nullptr, nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"B" + m, "C" + m}));
    Log().clear();
    FrameBroadcast(FRAME_MSG_EX + 5, nullptr, nullptr);  // nobody subscribed: no error
    EXPECT_TRUE(Log().empty());
}

TEST_F(FrameMsgTest, BroadcastSurvivesReceiversThatUnsubscribeOthersOrDestroyThemselves) {
    Logged() = {FRAME_MSG_EX};
    FrameId a = Make(0, "A"), b = Make(0, "B"), c = Make(0, "C"), d = Make(0, "D"), e = Make(0, "E");
    for (FrameId f : {a, b, c, d})
        FrameRegisterMessage(f, FRAME_MSG_EX);
    Scripts()[a] = [c](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_EX)
            FrameUnregisterMessage(c, FRAME_MSG_EX);  // a later receiver
        return 0;
    };
    Scripts()[b] = [b, e](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_EX) {
            FrameRegisterMessage(e, FRAME_MSG_EX);  // joins for the next broadcast
            FrameDestroy(b);
        }
        return 0;
    };
    FrameBroadcast(FRAME_MSG_EX, nullptr, nullptr);
    std::string m = " " + std::to_string(FRAME_MSG_EX);
    EXPECT_EQ(Log(), (std::vector<std::string>{"A" + m, "B" + m, "D" + m}));
    EXPECT_FALSE(FrameIsValid(b));
    // Receivers go back to the message's list as they are called, so E, which subscribed while
    // D still waited, now stands before D.
    Log().clear();
    FrameBroadcast(FRAME_MSG_EX, nullptr, nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"A" + m, "E" + m, "D" + m}));
}

TEST_F(FrameMsgTest, CallersMayNotSendFrameSystemIds) {
    FrameId f = Make(0, "F");
    EXPECT_EXIT(FrameSendMessage(f, FRAME_MSG_TOOLTIP, nullptr, nullptr), testing::ExitedWithCode(1),
                Asserts("msgId >= FRAME_MSG_EX"));
    EXPECT_EXIT(FrameBroadcast(FRAME_MSG_UPDATE, nullptr, nullptr), testing::ExitedWithCode(1),
                Asserts("msgId >= FRAME_MSG_EX"));
    EXPECT_EXIT(FrameNotifyParent(f, FRAME_NOTIFY_SIZE, nullptr, nullptr), testing::ExitedWithCode(1),
                Asserts("notifyId >= FRAME_NOTIFY_EX"));
    Logged() = {FRAME_MSG_EX};
    FrameSendMessage(f, FRAME_MSG_EX, nullptr, nullptr);
    EXPECT_EQ(Log(), std::vector<std::string>{"F " + std::to_string(FRAME_MSG_EX)});
}

// A text message reaches the frame's class with every argument in one record; the rectangle is
// the record's own copy, so the sender may reuse its rectangle and the class may change the
// record's without touching the sender's.
TEST_F(FrameMsgTest, TextMessageCarriesItsArgumentsAndACopyOfTheRectangle) {
    FrameId f = Make(0, "F");
    const char16_t text[] = u"two lines\nof text";
    float4 rect{10, 20, 210, 120};
    TArray<HGrModel> models;
    auto* params = reinterpret_cast<TextLayoutParams*>(&rect);  // only its address travels
    FrameMsgText seen{};
    const float4* seenRectAt = nullptr;
    void* seenP2 = &seen;
    u32 seenMsg = 0;
    Scripts()[f] = [&](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId < FRAME_MSG_EX)
            return 0;
        seenMsg = hdr->msgId;
        auto* msg = (FrameMsgText*)p1;
        seen = *msg;
        seenRectAt = &msg->rect;
        seenP2 = p2;
        msg->rect.x0 = -1;  // the class's own copy
        return 77;
    };
    EXPECT_EQ(77u, FrameSendTextMessage(f, FRAME_MSG_EX + 3, text, 0xFFFFFFFFu, &rect, 0x11, 0x40, 0xABCD, params, &models));
    EXPECT_EQ(FRAME_MSG_EX + 3, seenMsg);
    EXPECT_EQ(text, seen.text);
    EXPECT_EQ(0xFFFFFFFFu, seen.charCount);
    EXPECT_EQ(10.0f, seen.rect.x0);
    EXPECT_EQ(20.0f, seen.rect.y0);
    EXPECT_EQ(210.0f, seen.rect.x1);
    EXPECT_EQ(120.0f, seen.rect.y1);
    EXPECT_NE(&rect, seenRectAt);
    EXPECT_EQ(10.0f, rect.x0) << "the sender's rectangle is untouched";
    EXPECT_EQ(0x11u, seen.layoutFlags);
    EXPECT_EQ(0x40u, seen.fontFlags);
    EXPECT_EQ(0xABCDu, seen.extra);
    EXPECT_EQ(params, seen.params);
    EXPECT_EQ(&models, seen.models);
    EXPECT_EQ(nullptr, seenP2);

    // Without params and models, and with a count of characters.
    EXPECT_EQ(77u, FrameSendTextMessage(f, FRAME_MSG_EX, text, 3, &rect, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(3u, seen.charCount);
    EXPECT_EQ(nullptr, seen.params);
    EXPECT_EQ(nullptr, seen.models);
    // Frame-system ids are refused as FrameSendMessage refuses them.
    EXPECT_EXIT(FrameSendTextMessage(f, FRAME_MSG_EX - 1, text, 3, &rect, 0, 0, 0, nullptr, nullptr),
                testing::ExitedWithCode(1), Asserts("msgId >= FRAME_MSG_EX"));
}

}  // namespace
