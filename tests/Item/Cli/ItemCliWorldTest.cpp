// Items lying in the world: item agents made by the agent layer through the item client's
// factory, their views told through the recorded calls up, and reservations (message 0x135) that
// run out on the agent clock.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"
#include "Item/Cli/ItemCliProcs.h"
#include "Item/Cli/ItemCliTest.h"

#include "Engine/Agent/AgPrivate.h"
#include "Support/AgentSpawn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"
#include "Support/MissionTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using missiontest::Wire;

std::vector<std::string>& Calls() {
    static std::vector<std::string> s_calls;
    return s_calls;
}
void Record(const char* what, u32 a, u32 b) {
    Calls().push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
}

const ItemCliNetProcs s_worldNet = {
    [] { return missiontest::Rec().conn; },
    [](u32, const u32*, u32) {},
    [](void (*)(), bool) {},
    [](void (*)()) {},
};

constexpr u32 ITEM = 30, OTHER_ITEM = 31, OWNER = 7, TAKER = 8;

class ItemCliWorldTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        ItemCliSetNetProcsForTest(&s_worldNet);
        ItemCliReset();
        Calls().clear();
        ItemCliUpProcs up{};
        up.avCreateItem = [](u32 agent, u32 item) { Record("create", agent, item); };
        up.avRemoveItem = [](u32 agent) { Record("remove", agent, 0); };
        up.avSetItemOwner = [](u32 agent, u32 owner) { Record("owner", agent, owner); };
        up.avPickUpItem = [](u32 agent, u32 taker) { Record("pickup", agent, taker); };
        up.avRebuildItem = [](u32 agent) { Record("rebuild", agent, 0); };
        ItemCliSetUpProcs(&up);
        float4 rect{0, 0, 10000, 10000};
        AgentSetWorldRect(&rect);
        AgentAdvance(1000);  // away from the clock's start
        Item(ITEM);
        Item(OTHER_ITEM);
    }
    void TearDown() override {
        AgentClearAll(true);
        ItemCliReset();
        ItemCliSetUpProcs(nullptr);
        ItemCliSetNetProcsForTest(nullptr);
        MissionTest::TearDown();
    }
    void Ok(const Wire& w) { ASSERT_EQ(1u, Recv(w)) << "message " << std::hex << (w.bytes[0] | w.bytes[1] << 8); }
    // An item with general data and detail (0x161; 0x162 replaces it), or general data only (0x15f
    // replaces it).
    void Item(u32 itemId, u32 flags = ITEM_FLAG_TAKEN_CLEAR, u32 msgId = 0x161, u32 fileId = 0) {
        Wire w = Wire(msgId).U32(itemId).U32(fileId ? fileId : 100 + itemId).U8(2).U8(3).U16(0).U16(0).U8(0);
        w.U32(flags).U32(10);
        if (msgId != 0x15f)
            w.U32(7).U32(1).Str(std::u16string(TextEncodeId(5000))).U8(0);
        Ok(w);
    }
    void Reserve(u32 itemId, u32 owner, float seconds) {
        u32 bits;
        std::memcpy(&bits, &seconds, 4);
        Ok(Wire(0x135).U32(itemId).U16(owner).U32(bits));
    }
    // An item agent in both worlds, as the agent layer makes one for the server.
    void AddAgent(AgentId id, u32 itemId) {
        ASSERT_TRUE(SpawnTestAgent(id, AGENT_DEF_ITEM, itemId, 100, 100));
    }
    void RemoveAgent(AgentId id) {
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, id));
        AgentAdvance(0);
    }
    // The agent clock runs on by ms as if the server's time steps kept arriving (without them the
    // smoothed clock slows down and stops).
    static void Advance(u32 ms) {
        do {
            const u32 step = ms < 1000 ? ms : 1000;
            AgGetContext()->lag = 0;
            AgentAdvance((i32)step);
            ms -= step;
        } while (ms);
    }
    static bool Assigned(u32 itemId) { return ItemClient::Get(itemId)->IsAssigned(); }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Calls());
        return out;
    }
};

using Lines = std::vector<std::string>;

// The agent's life: the view follows it, the item knows its agent, the agent names its item.
TEST_F(ItemCliWorldTest, AgentsGetAndLoseViews) {
    AddAgent(5, ITEM);
    EXPECT_EQ(Take(), (Lines{"create 5 30"}));
    EXPECT_EQ(ItemClient::Get(ITEM)->m_agentId, 5u);
    EXPECT_EQ(ItemCliGetAgentItemId(5), ITEM);
    AddAgent(6, OTHER_ITEM);
    EXPECT_EQ(ItemCliGetAgentItemId(6), OTHER_ITEM);
    RemoveAgent(5);
    EXPECT_EQ(Take(), (Lines{"create 6 31", "remove 5 0"}));
    EXPECT_EQ(ItemClient::Get(ITEM)->m_agentId, 0u);
    // The freed record is used again and still names the right item.
    AddAgent(9, ITEM);
    EXPECT_EQ(ItemCliGetAgentItemId(9), ITEM);
    EXPECT_EQ(ItemCliGetAgentItemId(6), OTHER_ITEM);
    // An agent whose item the server never sent (or a reset removed) gets no view and no fault.
    ItemCliReset();
    RemoveAgent(9);
    AddAgent(10, 77);
    EXPECT_EQ(Take(), (Lines{"create 9 30", "remove 9 0"}));
    RemoveAgent(10);
}

// Durations: the clamping of what the server sends, and when each reservation ends.
TEST_F(ItemCliWorldTest, ReservationsEndOnTheirTimers) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row {
        float seconds;
        u32   ms;
    } rows[] = {{2.5f, 2500}, {0.0f, 0}, {nan, 0}, {-1.0f, 0}, {-inf, 0}, {0.0004f, 0}, {0.0006f, 1},
                {3600.0f, 3600000}, {1e9f, 3600000}, {inf, 3600000}};
    for (const Row& row : rows)
        EXPECT_EQ(ItemClient::ReserveMilliseconds(row.seconds), row.ms) << row.seconds;

    AddAgent(5, ITEM);
    Take();
    Reserve(ITEM, OWNER, 2.5f);
    EXPECT_TRUE(Assigned(ITEM));
    EXPECT_EQ(Take(), Lines{});  // the view learns the owner only with a new agent
    Advance(2499);
    EXPECT_TRUE(Assigned(ITEM));
    Advance(1);
    EXPECT_FALSE(Assigned(ITEM));
    EXPECT_EQ(Take(), (Lines{"owner 5 0"}));
    EXPECT_TRUE(ItemCliGetContext()->m_timers.empty());

    // 0 s, NaN and -1 s end at once.
    for (float seconds : {0.0f, nan, -1.0f}) {
        Reserve(ITEM, OWNER, seconds);
        EXPECT_FALSE(Assigned(ITEM)) << seconds;
        EXPECT_EQ(Take(), (Lines{"owner 5 0"}));
        EXPECT_TRUE(ItemCliGetContext()->m_timers.empty());
    }
    // 10^9 s lasts an hour.
    Reserve(OTHER_ITEM, OWNER, 1e9f);
    Advance(3599999);
    EXPECT_TRUE(Assigned(OTHER_ITEM));
    Advance(1);
    EXPECT_FALSE(Assigned(OTHER_ITEM));
}

// A new reservation restarts with the new owner; a new agent shows the owner at once; the ways a
// reservation ends early.
TEST_F(ItemCliWorldTest, ReservingAgainAndEndingEarly) {
    Reserve(ITEM, OWNER, 2.0f);
    Advance(1500);
    Reserve(ITEM, 9, 2.0f);
    Advance(1000);  // past the first reservation's end
    EXPECT_TRUE(Assigned(ITEM));
    EXPECT_EQ(ItemCliGetContext()->m_timers.size(), 1u);
    AddAgent(5, ITEM);
    EXPECT_EQ(Take(), (Lines{"create 5 30", "owner 5 9"}));
    Advance(1000);
    EXPECT_FALSE(Assigned(ITEM));
    EXPECT_EQ(Take(), (Lines{"owner 5 0"}));
    // One made after the reservation ended shows nobody.
    AddAgent(6, OTHER_ITEM);
    EXPECT_EQ(Take(), (Lines{"create 6 31"}));

    // Taken (0x159) while reserved: the reservation ends before the view hears of the taker.
    Reserve(ITEM, OWNER, 5.0f);
    Ok(Wire(0x159).U32(ITEM).U16(TAKER));
    EXPECT_FALSE(Assigned(ITEM));
    EXPECT_EQ(ItemClient::Get(ITEM)->m_data.flags & ITEM_FLAG_TAKEN_CLEAR, 0u);
    EXPECT_EQ(Take(), (Lines{"owner 5 0", "pickup 5 8"}));
    // Taken while not reserved: flag 0x2000 still clears and the taker is reported.
    EXPECT_NE(ItemClient::Get(OTHER_ITEM)->m_data.flags & ITEM_FLAG_TAKEN_CLEAR, 0u);
    Ok(Wire(0x159).U32(OTHER_ITEM).U16(TAKER));
    EXPECT_EQ(ItemClient::Get(OTHER_ITEM)->m_data.flags & ITEM_FLAG_TAKEN_CLEAR, 0u);
    EXPECT_EQ(Take(), (Lines{"pickup 6 8"}));

    // New general data and the item's destruction end it, and no timer outlives its item.
    Reserve(ITEM, OWNER, 5.0f);
    Item(ITEM);
    EXPECT_FALSE(Assigned(ITEM));
    Reserve(ITEM, OWNER, 5.0f);
    Ok(Wire(0x15d).U32(0).U32(ITEM));
    EXPECT_TRUE(ItemCliGetContext()->m_timers.empty());
    Item(ITEM);
    Reserve(ITEM, OWNER, 5.0f);
    ItemCliReset();
    EXPECT_TRUE(ItemCliGetContext()->m_timers.empty());
    Advance(6000);  // nothing left to fire
}

// An item lying in the world that the server replaces (0x15f, 0x162) is still its agent's: the view
// is rebuilt from the new data and hears of the taker, and the agent's removal unlinks it.
TEST_F(ItemCliWorldTest, AReplacedItemKeepsItsAgent) {
    AddAgent(5, ITEM);
    Take();
    for (const u32 msgId : {0x15fu, 0x162u}) {
        Item(ITEM, ITEM_FLAG_TAKEN_CLEAR, msgId, 500 + msgId);
        EXPECT_EQ(ItemClient::Get(ITEM)->m_data.fileId, 500 + msgId);
        EXPECT_EQ(ItemClient::Get(ITEM)->m_agentId, 5u) << std::hex << msgId;
        EXPECT_EQ(Take(), (Lines{"rebuild 5 0"})) << std::hex << msgId;
    }
    Ok(Wire(0x159).U32(ITEM).U16(TAKER));
    EXPECT_EQ(Take(), (Lines{"pickup 5 8"}));
    // One without an agent gets none.
    Item(OTHER_ITEM, ITEM_FLAG_TAKEN_CLEAR, 0x15f);
    EXPECT_EQ(ItemClient::Get(OTHER_ITEM)->m_agentId, 0u);
    EXPECT_EQ(Take(), Lines{});
    RemoveAgent(5);
    EXPECT_EQ(Take(), (Lines{"remove 5 0"}));
    EXPECT_EQ(ItemClient::Get(ITEM)->m_agentId, 0u);
}

}  // namespace
