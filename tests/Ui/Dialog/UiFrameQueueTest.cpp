// Frame queues: one shown item across the queue frames that share a queue, by priority and then
// arrival; removing, releasing and re-queuing items; queue frames that go with their last item;
// placement containers that follow the nearest screen edge.
#include "Support/CtlTestUtil.h"
#include "Support/UiMsgRecorder.h"

#include "Ui/Dialog/UiFrameQueue.h"

#include "Const/ConstUiMsgIds.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

std::vector<std::pair<FrameId, u32>> g_itemMessages;  // {item, QUEUE_ITEM_MSG_*}
int                                  g_hideAnswer = 1;

u32 ItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case QUEUE_ITEM_MSG_ACTIVATED:
    case QUEUE_ITEM_MSG_WAITING: g_itemMessages.push_back({hdr->frameId, hdr->msgId}); return 0;
    case QUEUE_ITEM_MSG_REMOVING:
        g_itemMessages.push_back({hdr->frameId, hdr->msgId});
        *(int*)p2 = g_hideAnswer;
        return 0;
    default: return 0;
    }
}

class UiFrameQueueTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_itemMessages.clear();
        g_hideAnswer = 1;
    }
    FrameId Queue(u32 priority, u32 style = 0) {
        UiFrameQueueCreate create{priority, 0};
        const FrameId id = FrameCreate(root, style, nextCode++, UiFrameQueueProc, &create, nullptr);
        const float2 pos{0, 0}, size{400, 300};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return id;
    }
    FrameId Add(FrameId queue, u32 childId) {
        const UiPlacementItem item{0, childId, ItemProc, nullptr};
        FrameId out = 0;
        FrameSendMessage(queue, QUEUE_MSG_ADD, (void*)&item, &out);
        return out;
    }
    // The items that show now, over every frame given.
    static std::vector<FrameId> Shown(const std::vector<FrameId>& items) {
        std::vector<FrameId> shown;
        for (FrameId item : items)
            if (FrameIsValid(item) && FrameIsShown(item))
                shown.push_back(item);
        return shown;
    }
    u32 nextCode = 1;
};

TEST_F(UiFrameQueueTest, OneItemShowsAtATimeByPriorityThenArrival) {
    uimsg::UiMsgRecorder recorder({{UI_MSG_QUEUE_ITEM_SHOWN, 1}});
    const FrameId low = Queue(1), highA = Queue(5), highB = Queue(5);
    const FrameId l1 = Add(low, 1);   // nothing shown: it shows at once
    const FrameId a1 = Add(highA, 1);
    const FrameId b1 = Add(highB, 1);
    const FrameId a2 = Add(highA, 2);
    const FrameId l2 = Add(low, 2);
    const std::vector<FrameId> all = {l1, a1, b1, a2, l2};
    EXPECT_EQ(Shown(all), std::vector<FrameId>{l1});
    EXPECT_EQ(g_itemMessages.front(), (std::pair<FrameId, u32>{l1, QUEUE_ITEM_MSG_ACTIVATED}));
    // Only the shown item's own queue frame tells it that another waits.
    EXPECT_EQ(std::count(g_itemMessages.begin(), g_itemMessages.end(), std::pair<FrameId, u32>{l1, QUEUE_ITEM_MSG_WAITING}), 1);

    // The order after the first: the high-priority frames first, by arrival across them.
    std::vector<FrameId> order;
    for (int step = 0; step < 5; ++step) {
        const auto shown = Shown(all);
        ASSERT_EQ(shown.size(), 1u) << step;
        order.push_back(shown[0]);
        FrameNotifyParent(shown[0], QUEUE_ITEM_NOTIFY_DONE, nullptr, nullptr);
    }
    EXPECT_EQ(order, (std::vector<FrameId>{l1, a1, b1, a2, l2}));
    EXPECT_TRUE(Shown(all).empty());
    // Every change is announced: five shown, five hidden.
    const auto shownMsgs = recorder.Of(UI_MSG_QUEUE_ITEM_SHOWN);
    EXPECT_EQ(std::count_if(shownMsgs.begin(), shownMsgs.end(), [](const auto& b) { return b.words[0] == 1; }), 5);
    EXPECT_EQ(std::count_if(shownMsgs.begin(), shownMsgs.end(), [](const auto& b) { return b.words[0] == 0; }), 5);
}

TEST_F(UiFrameQueueTest, RemovingTheShownItemShowsTheNextAndAnItemMayStayVisibleButDequeued) {
    const FrameId q = Queue(3);
    const FrameId i1 = Add(q, 1), i2 = Add(q, 2), i3 = Add(q, 3);
    FrameSendMessage(q, QUEUE_MSG_REMOVE, (void*)(uintptr_t)2, nullptr);  // waiting: destroyed
    EXPECT_FALSE(FrameIsValid(i2));
    EXPECT_EQ(Shown({i1, i3}), std::vector<FrameId>{i1});
    g_hideAnswer = 0;
    FrameSendMessage(q, QUEUE_MSG_REMOVE, (void*)(uintptr_t)1, nullptr);  // shown: asked, stays visible
    EXPECT_TRUE(FrameIsShown(i1));
    EXPECT_TRUE(FrameIsShown(i3));
    EXPECT_EQ(FrameGetUserData(i1), QUEUE_ITEM_NOT_QUEUED);
    int shown = -1;
    FrameNotifyParent(i3, QUEUE_ITEM_NOTIFY_IS_SHOWN, &shown, nullptr);
    EXPECT_EQ(shown, 1);
    FrameNotifyParent(i1, QUEUE_ITEM_NOTIFY_IS_SHOWN, &shown, nullptr);
    EXPECT_EQ(shown, 0);
    // A dequeued item queues again behind the others.
    FrameNotifyParent(i1, QUEUE_ITEM_NOTIFY_REQUEUE, nullptr, nullptr);
    int later = -1;
    FrameNotifyParent(i3, QUEUE_ITEM_NOTIFY_IS_SIBLING_QUEUED, &later, nullptr);
    EXPECT_EQ(later, 1);
    FrameNotifyParent(i3, QUEUE_ITEM_NOTIFY_DONE, nullptr, nullptr);
    EXPECT_EQ(Shown({i1, i3}), std::vector<FrameId>{i1});
}

TEST_F(UiFrameQueueTest, AQueueThatGoesWhenEmptyGoesWithItsLastItem) {
    const FrameId keep = Queue(1);
    const FrameId go = Queue(2, QUEUE_STYLE_DESTROY_WHEN_EMPTY);
    const FrameId k1 = Add(keep, 1);
    const FrameId g1 = Add(go, 1), g2 = Add(go, 2);
    FrameDestroy(g1);
    EXPECT_TRUE(FrameIsValid(go));
    FrameDestroy(g2);
    EXPECT_FALSE(FrameIsValid(go));
    EXPECT_EQ(Shown({k1}), std::vector<FrameId>{k1});  // k1 was shown first and stays
    FrameDestroy(k1);
    EXPECT_TRUE(FrameIsValid(keep));
    // A queue frame that finds no other on the shared queue starts its arrival numbers again.
    FrameDestroy(keep);
    const FrameId again = Queue(1);
    EXPECT_EQ(FrameGetUserData(Add(again, 1)), 1u);
}

// Random adds, removals, completions, releases, re-queues and destroyed items over three queue
// frames: at most one item shows, and whenever the shown item went away the next is the waiting
// item of the highest priority that arrived first.
TEST_F(UiFrameQueueTest, RandomSequencesKeepOneShownItemInPriorityAndArrivalOrder) {
    std::mt19937 rng(158);
    for (int round = 0; round < 20; ++round) {
        const u32 priorities[3] = {(u32)(rng() % 3), (u32)(rng() % 3), (u32)(rng() % 3)};
        FrameId queues[3];
        for (int q = 0; q < 3; ++q)
            queues[q] = Queue(priorities[q]);
        std::map<FrameId, int> queueOf;
        std::map<FrameId, u32> arrival;  // our own count of arrivals of queued items
        u32 arrivals = 0, childCode = 1;
        FrameId shown = 0;
        for (int step = 0; step < 200; ++step) {
            std::vector<FrameId> items;
            for (const auto& kv : queueOf)
                if (FrameIsValid(kv.first))
                    items.push_back(kv.first);
            const u32 op = items.empty() ? 0 : rng() % 6;
            const FrameId pick = items.empty() ? 0 : items[rng() % items.size()];
            const bool pickWasShown = pick && pick == shown;
            switch (op) {
            case 0: {
                const int q = (int)(rng() % 3);
                const FrameId item = Add(queues[q], childCode++);
                queueOf[item] = q;
                arrival[item] = ++arrivals;
                break;
            }
            case 1:
                FrameSendMessage(queues[queueOf[pick]], QUEUE_MSG_REMOVE, (void*)(uintptr_t)FrameGetChildCode(pick), nullptr);
                arrival.erase(pick);
                break;
            case 2: FrameNotifyParent(pick, QUEUE_ITEM_NOTIFY_DONE, nullptr, nullptr); arrival.erase(pick); break;
            case 3:
                FrameNotifyParent(pick, QUEUE_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
                arrival.erase(pick);
                if (FrameIsShown(pick))
                    FrameShow(pick, 0);  // its owner hides it later
                break;
            case 4:
                if (!arrival.count(pick) && pick != shown) {
                    FrameNotifyParent(pick, QUEUE_ITEM_NOTIFY_REQUEUE, nullptr, nullptr);
                    arrival[pick] = ++arrivals;
                }
                break;
            case 5: FrameDestroy(pick); arrival.erase(pick); break;
            }
            std::vector<FrameId> now;
            for (const auto& kv : queueOf)
                if (FrameIsValid(kv.first) && FrameIsShown(kv.first))
                    now.push_back(kv.first);
            ASSERT_LE(now.size(), 1u) << round << "/" << step;
            const FrameId current = now.empty() ? 0 : now[0];
            const bool shownWent = shown && (!FrameIsValid(shown) || !arrival.count(shown) || pickWasShown);
            if ((shownWent || !shown) && current != shown) {
                // The expected winner among the waiting items (the new one included).
                FrameId best = 0;
                for (const auto& kv : arrival) {
                    if (!FrameIsValid(kv.first) || kv.first == shown)
                        continue;
                    if (!best || priorities[queueOf[kv.first]] > priorities[queueOf[best]] ||
                        (priorities[queueOf[kv.first]] == priorities[queueOf[best]] && kv.second < arrival[best]))
                        best = kv.first;
                }
                if (op != 0 || shown) {
                    EXPECT_EQ(current, best) << round << "/" << step << " op " << op;
                }
            }
            if (!current && !arrival.empty()) {
                bool anyValid = false;
                for (const auto& kv : arrival)
                    anyValid |= FrameIsValid(kv.first);
                EXPECT_FALSE(anyValid) << round << "/" << step << ": waiting items but nothing shown";
            }
            shown = current;
        }
        for (FrameId q : queues)
            FrameDestroy(q);
    }
}

// An item that destroys its queue frame from a handler the queue called: when it is shown next
// (its predecessor destroyed, done or removed), or when the queue hides it. The queue touches
// neither the gone frame nor a separate queue's freed list, and the other queue frame's item shows
// (at once beside a separate queue, after it on the shared one).
FrameId g_doomedQueue = 0;  // 0: the item destroys itself
u32     g_doomOn      = 0;  // QUEUE_ITEM_MSG_ACTIVATED, or FRAME_MSG_SHOW for the hiding (or showing)
bool    g_doomShowing = false;

u32 DoomingItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId victim = g_doomedQueue ? g_doomedQueue : hdr->frameId;
    if (hdr->msgId == g_doomOn && (g_doomOn != FRAME_MSG_SHOW || (p1 != nullptr) == g_doomShowing) &&
        FrameIsValid(victim))
        FrameDestroy(victim);
    return ItemProc(hdr, p1, p2);
}

TEST_F(UiFrameQueueTest, AnItemThatDestroysItsQueueFrameWhenShownOrHiddenLeavesTheOtherQueuesWorking) {
    enum End { DESTROY, DONE, REMOVE };
    struct Case {
        u32 doomOn;
        End end;  // how the shown first item goes
        u32 style;
    };
    const Case cases[] = {
        {QUEUE_ITEM_MSG_ACTIVATED, DESTROY, QUEUE_STYLE_DESTROY_WHEN_EMPTY},
        {QUEUE_ITEM_MSG_ACTIVATED, DESTROY, 0},
        {QUEUE_ITEM_MSG_ACTIVATED, DONE, QUEUE_STYLE_DESTROY_WHEN_EMPTY},
        {QUEUE_ITEM_MSG_ACTIVATED, REMOVE, 0},
        {FRAME_MSG_SHOW, DONE, 0},
        {FRAME_MSG_SHOW, REMOVE, 0},
    };
    for (const Case& c : cases) {
        for (u32 separate = 0; separate < 2; ++separate) {
            SCOPED_TRACE(testing::Message() << "doom on " << c.doomOn << ", end " << c.end << ", style " << c.style
                                            << ", separate " << separate);
            const FrameId other = Queue(0);
            const UiFrameQueueCreate create{5, separate};
            const FrameId doomed = FrameCreate(root, c.style, nextCode++, UiFrameQueueProc, (void*)&create, nullptr);
            const FrameId first = Add(doomed, 1);
            const UiPlacementItem item{0, 2, DoomingItemProc, nullptr};
            FrameId second = 0;
            FrameSendMessage(doomed, QUEUE_MSG_ADD, (void*)&item, &second);
            const FrameId waiting = Add(other, 1);
            ASSERT_EQ(Shown({first, second}), std::vector<FrameId>{first});
            g_doomedQueue = doomed;
            g_doomOn      = c.doomOn;
            if (c.doomOn == FRAME_MSG_SHOW) {  // the doomed item shows first and is then hidden
                FrameDestroy(first);
                ASSERT_TRUE(FrameIsValid(doomed));
                ASSERT_EQ(Shown({second}), std::vector<FrameId>{second});
                if (c.end == DONE)
                    FrameNotifyParent(second, QUEUE_ITEM_NOTIFY_DONE, nullptr, nullptr);
                else
                    FrameSendMessage(doomed, QUEUE_MSG_REMOVE, (void*)(uintptr_t)2, nullptr);
            } else if (c.end == DESTROY) {
                FrameDestroy(first);
            } else if (c.end == DONE) {
                FrameNotifyParent(first, QUEUE_ITEM_NOTIFY_DONE, nullptr, nullptr);
            } else {
                FrameSendMessage(doomed, QUEUE_MSG_REMOVE, (void*)(uintptr_t)1, nullptr);
            }
            g_doomOn = 0;
            EXPECT_FALSE(FrameIsValid(doomed));
            EXPECT_EQ(Shown({waiting}), std::vector<FrameId>{waiting});
            FrameDestroy(other);
        }
    }
}

// An item that destroys itself when the queue hides it on arrival or shows it: the queue goes on
// without it (and a queue that goes when empty goes with it).
TEST_F(UiFrameQueueTest, AnItemThatDestroysItselfWhenHiddenOnArrivalOrShownLeavesNoTrace) {
    for (const bool showing : {false, true}) {
        for (const u32 style : {0u, QUEUE_STYLE_DESTROY_WHEN_EMPTY}) {
            for (u32 separate = 0; separate < 2; ++separate) {
                SCOPED_TRACE(testing::Message() << "showing " << showing << ", style " << style << ", separate " << separate);
                const UiFrameQueueCreate create{5, separate};
                const FrameId queue = FrameCreate(root, style, nextCode++, UiFrameQueueProc, (void*)&create, nullptr);
                g_doomedQueue = 0;
                g_doomOn      = FRAME_MSG_SHOW;
                g_doomShowing = showing;
                const UiPlacementItem item{0, 1, DoomingItemProc, nullptr};
                FrameId made = 0;
                FrameSendMessage(queue, QUEUE_MSG_ADD, (void*)&item, &made);
                g_doomOn = 0;
                EXPECT_NE(made, 0u);
                EXPECT_FALSE(FrameIsValid(made));
                EXPECT_EQ(FrameIsValid(queue) != 0, style == 0);
                if (FrameIsValid(queue)) {  // the queue still works
                    EXPECT_EQ(Shown({Add(queue, 2)}).size(), 1u);
                    FrameDestroy(queue);
                }
            }
        }
    }
}

TEST_F(UiFrameQueueTest, APlacementContainerFollowsTheNearestEdgeAndCentresPastTheMiddle) {
    const FrameId container = FrameCreate(root, 0, 40, UiPlacementContainerProc, nullptr, nullptr);
    const FrameId child = UiPlacementContainerAddItem(container, 0, 3, TestProc, nullptr);
    ASSERT_EQ(UiPlacementContainerGetItem(container, 3), child);
    Scripts()[child] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId != FRAME_MSG_MEASURE)
            return 0;
        *((FrameMsgMeasure*)p1)->size = {50, 20};
        return 1;
    };
    const struct {
        float2 pos;
        float2 childPos;
    } rows[] = {
        {{10, 10}, {0, 0}},         // near the lower left
        {{1500, 900}, {150, 80}},   // near the upper right: the child keeps to that corner
        {{860, 10}, {75, 0}},       // centred across, at the bottom
    };
    for (const auto& row : rows) {
        const float2 size{200, 100};
        FramePlace(container, &row.pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
        Pump();
        float2 pos{0, 0}, got{0, 0};
        FrameGetGeometry(child, &pos, &got, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, row.childPos.x) << row.pos.x << "," << row.pos.y;
        EXPECT_FLOAT_EQ(pos.y, row.childPos.y) << row.pos.x << "," << row.pos.y;
    }
}

}  // namespace
