#include "Support/EvtTestUtil.h"

#include "Base/Os/Io.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace evttest;

namespace {

constexpr u32 PRODUCERS = 8;
constexpr u32 POSTS     = 3000;

struct PostData {
    u32 producer;
    u32 seq;
};

// Written by the pump thread only; read after it is done.
u32                     g_received;
u32                     g_next[PRODUCERS];
u32                     g_outOfOrder;
std::set<std::thread::id> g_pumpThreads;
std::atomic<bool>       g_closeWhenDone;
std::atomic<u32>        g_producersDone;
bool                    g_closed;

void OnPost(const EventInfo* info, const void* payload) {
    g_pumpThreads.insert(std::this_thread::get_id());
    EventPostHeader header;
    std::memcpy(&header, payload, sizeof(header));
    PostData data;
    if (info->bytes != sizeof(header) + sizeof(data) || header.bytes != sizeof(data)) {
        ++g_outOfOrder;
        return;
    }
    std::memcpy(&data, (const u8*)payload + sizeof(header), sizeof(data));
    if (data.producer >= PRODUCERS || data.seq != g_next[data.producer]++ || header.code != data.seq ||
        header.target != data.producer + 1)
        ++g_outOfOrder;
    ++g_received;
}
// Closes only once every producer has left EventPost, so that none touches a context that ended.
void OnFrame(const EventInfo*, const void*) {
    g_pumpThreads.insert(std::this_thread::get_id());
    if (g_closeWhenDone && !g_closed && g_received == PRODUCERS * POSTS && g_producersDone == PRODUCERS) {
        g_closed = true;
        EventContextClose();
    }
}
void StartConcurrent(const EventInfo*, const void*) {
    g_pumpThreads.insert(std::this_thread::get_id());
    EventRegisterHandler(EVENT_POST, OnPost, 0);
    EventRegisterHandler(EVENT_RENDER, OnFrame, 0);
    EventRegisterHandler(EVENT_UPDATE, OnFrame, 0);
}

void Produce(EventContext* context, u32 producer, std::atomic<u32>* refused) {
    for (u32 seq = 0; seq < POSTS; ++seq) {
        PostData data = {producer, seq};
        if (!EventPost(context, producer + 1, seq, &data, sizeof(data)))
            refused->fetch_add(1);
        if (seq % 64 == 0)
            EventSignal(context, seq);  // recorded only: never reaches a handler
    }
    g_producersDone.fetch_add(1);
}

u32 ContextCount() {
    std::lock_guard<CCritSect> hold(s_eventLock);
    return s_contextCount;
}

// Wakes every worker of the pool (as IoRun does) and waits until the last context has ended.
bool RunPoolUntilNoContext(u32 limitMs) {
    for (u32 i = 0; i < IoGetWorkerCount(); ++i)
        IoPostCallback([](void*) {}, nullptr);
    for (u32 waited = 0; waited < limitMs; ++waited) {
        if (!ContextCount())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A fresh run: contexts bound as binding says, the frame rate set, the counts cleared.
void ResetRun(u32 binding, u32 frameRate, bool closeWhenDone) {
    EvtTestReset();
    EvtTestSetCreateBinding(binding);
    EventSetFrameRate(frameRate);
    g_received = 0;
    g_outOfOrder = 0;
    std::fill(std::begin(g_next), std::end(g_next), 0u);
    g_pumpThreads.clear();
    g_producersDone = 0;
    g_closed = false;
    g_closeWhenDone = closeWhenDone;
}

// The producer threads of a run, each posting POSTS numbered events to one context.
class CProducers {
public:
    explicit CProducers(EventContext* context) {
        for (u32 producer = 0; producer < PRODUCERS; ++producer)
            m_threads.emplace_back(Produce, context, producer, &m_refused);
    }
    ~CProducers() { Join(); }

    // Joins the producers, then checks that every post was taken and arrived exactly once, in
    // its producer's order.
    void JoinAndExpectEveryPostInOrder() {
        Join();
        EXPECT_EQ(m_refused.load(), 0u);
        EXPECT_EQ(g_outOfOrder, 0u);
        EXPECT_EQ(g_received, PRODUCERS * POSTS);
        for (u32 next : g_next)
            EXPECT_EQ(next, POSTS);
    }

private:
    void Join() {
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

    std::atomic<u32>         m_refused{0};
    std::vector<std::thread> m_threads;
};

TEST(EvtContextConcurrency, PostsFromManyThreadsWhileThePumpRunsArriveCompleteAndInOrder) {
    ResetRun(TEST_WORKER, 0, false);
    EventContext* context = EventContextCreate(StartConcurrent, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);

    CProducers producers(context);
    u32 now = context->createTime;
    while (g_received < PRODUCERS * POSTS && g_outOfOrder == 0)
        ASSERT_EQ(EventContextPump(context, ++now), 1u);
    producers.JoinAndExpectEveryPostInOrder();
    EXPECT_EQ(g_pumpThreads, std::set<std::thread::id>{std::this_thread::get_id()});
    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, now + 1), 0u);
    EvtTestSetCreateBinding(0);
}

// The program's way: the worker pool runs the scheduler and one worker binds the context.
TEST(EvtContextConcurrency, WorkerPoolRunsTheContextOnOneWorkerUntilItClosesItself) {
    ResetRun(0, 240, true);
    EventContext* context = EventContextCreate(StartConcurrent, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);

    CProducers producers(context);
    ASSERT_TRUE(RunPoolUntilNoContext(60000));  // the context closes itself after the last post
    producers.JoinAndExpectEveryPostInOrder();
    ASSERT_EQ(g_pumpThreads.size(), 1u);
    EXPECT_NE(*g_pumpThreads.begin(), std::this_thread::get_id());
    EventSetFrameRate(0);
}

// A quit from any thread ends contexts that run on the pool.
TEST(EvtContextConcurrency, PostQuitFromAnotherThreadEndsEveryPooledContext) {
    ResetRun(0, 0, false);
    // Each context may be bound to another worker: their handlers share nothing.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(EventContextCreate(OnStartNothing, 0, nullptr, nullptr), nullptr);
    std::thread quitter([] {
        // Posting to a context that may quit meanwhile is the caller's race; this only quits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EventPostQuit();
    });
    EXPECT_TRUE(RunPoolUntilNoContext(60000));
    quitter.join();
}

}  // namespace
