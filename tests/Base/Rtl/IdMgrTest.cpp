/*
 * Checks a table that hands out small integer ids for object pointers: New stores a pointer and
 * returns its id, Delete frees the id for reuse, and Validate and Exists look an id up. Each test
 * builds its own table and works through one rule: reuse order, the special id 0, probing, locking
 * or misuse. Calls that break a precondition run in death tests, since they end the process.
 */
#include "Base/Rtl/IdMgr.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

TEST(IdMgr, TheMostRecentlyFreedIdIsReusedFirst) {
    IdMgr<int> ids;
    int a = 1, b = 2, c = 3, d = 4;
    EXPECT_EQ(ids.New(&a), 0u);
    EXPECT_EQ(ids.New(&b), 1u);
    ids.Delete(0);
    EXPECT_EQ(ids.New(&c), 0u);
    EXPECT_EQ(ids.New(&d), 2u);
    // Freed ids come back last in, first out: 2 is freed and then 1, so the next two New calls
    // return 1 and 2.
    ids.Delete(2);
    ids.Delete(1);
    EXPECT_EQ(ids.New(&a), 1u);
    EXPECT_EQ(ids.New(&b), 2u);
    EXPECT_EQ(ids.Count(), 3u);
    EXPECT_EQ(ids.Validate(0), &c);
}

TEST(IdMgr, IdZeroMayBeEmptyOtherIdsMustExist) {
    IdMgr<int> ids;
    int reserved = 0, object = 1;
    ids.New(&reserved);  // an owner reserves id 0 by filling it first
    EXPECT_EQ(ids.New(&object), 1u);
    ids.Delete(0);
    EXPECT_EQ(ids.Validate(0), nullptr);
    EXPECT_EQ(ids.Validate(1), &object);
}

TEST(IdMgr, ExistsNeverAsserts) {
    IdMgr<int> ids;
    int object = 0;
    EXPECT_FALSE(ids.Exists(0));
    ids.New(&object);
    ids.New(&object);
    ids.Delete(1);
    EXPECT_TRUE(ids.Exists(0));
    EXPECT_FALSE(ids.Exists(1));
    EXPECT_FALSE(ids.Exists(2));
    EXPECT_FALSE(ids.Exists(0xFFFFFFFF));
}

TEST(IdMgr, ALockedTableServesManyThreads) {
    IdMgr<int> ids;
    CCritSect lock;
    ids.SetLock(&lock);
    static int objects[4];
    std::vector<std::thread> threads;
    std::vector<std::vector<u32>> kept(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<u32> mine;
            for (int i = 0; i < 2000; ++i) {
                mine.push_back(ids.New(&objects[t]));
                // Freeing while other threads allocate makes New hand out reused ids as well as
                // fresh ones; each thread drops 666 of its 2000 and keeps 1334.
                if (i % 3 == 2) {
                    ids.Delete(mine.back());
                    mine.pop_back();
                }
            }
            kept[t] = mine;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<u32> live;
    for (int t = 0; t < 4; ++t) {
        for (u32 id : kept[t]) {
            EXPECT_TRUE(live.insert(id).second) << id;  // no id handed out twice
            EXPECT_EQ(ids.Validate(id), &objects[t]);
        }
    }
    // Count still includes freed ids, so these are subtracted to get the ids in use.
    EXPECT_EQ(ids.Count() - ids.m_freeArray.Count(), live.size());
}

TEST(IdMgrDeathTest, MisuseAsserts) {
    IdMgr<int> ids;
    int object = 0;
    ids.New(&object);
    ids.New(&object);
    ids.Delete(1);
    // EXPECT_EXIT runs the call in a child process, so the table here stays as it was for the next
    // line.
    EXPECT_EXIT(ids.Delete(1), testing::ExitedWithCode(1), "m_refArray\\[index\\]");
    EXPECT_EXIT(ids.Validate(1), testing::ExitedWithCode(1), "!index \\|\\| m_refArray\\[index\\]");
    EXPECT_EXIT(ids.Validate(2), testing::ExitedWithCode(1), "index < m_refArray.Count\\(\\)");
    EXPECT_EXIT(ids.New(nullptr), testing::ExitedWithCode(1), "object");
}
