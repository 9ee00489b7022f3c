/*
 * Runs UpgradeChainRun over small tables of steps and checks the version it returns, the bytes it
 * leaves in the out array and, in the first test, how many steps ran. The letter steps extend
 * their input, so the final text spells the path taken through the table. The failing step leaves
 * junk in its own output, and none of that junk may show up in the result.
 */
#include "Base/Rtl/Upgrade.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each step appends its own letter, so the output names the steps that ran.
template <char Letter>
bool AppendLetter(u32 bytes, const u8* data, void* context, TArray<u8>* out) {
    out->Append(data, bytes);
    out->Add((u8)Letter);
    ++*(int*)context;
    return true;
}

// Writes a partial output, then fails.
bool FailAfterWriting(u32 bytes, const u8* data, void* context, TArray<u8>* out) {
    out->Append((const u8*)"junk", 4);
    return false;
}

std::string Text(const TArray<u8>& array) { return std::string((const char*)array.Ptr(), array.Count()); }

}  // namespace

TEST(UpgradeChain, RunsEveryStepAndReturnsLastStep) {
    const UpgradeStepProc table[] = {AppendLetter<'a'>, AppendLetter<'b'>, AppendLetter<'c'>, AppendLetter<'d'>};
    struct Row {
        u32         first, last;
        const char* result;
    };
    const Row rows[] = {{0, 4, "xabcd"}, {1, 4, "xbcd"}, {1, 2, "xb"}, {2, 2, "x"}, {0, 3, "xabc"}};
    for (const Row& row : rows) {
        TArray<u8> out;
        // Old content has to be replaced in each row, also in {2, 2}, where no step runs and the
        // input "x" is handed over unchanged.
        out.Append((const u8*)"stale", 5);
        int calls = 0;
        EXPECT_EQ(UpgradeChainRun(1, (const u8*)"x", row.first, row.last, table, &calls, &out), row.last);
        EXPECT_EQ(Text(out), row.result);
        EXPECT_EQ(calls, (int)(row.last - row.first));
    }
}

TEST(UpgradeChain, StopsAtAMissingOrFailingStepKeepingTheLastGoodVersion) {
    // The null entry at 2 ends the runs that start at 0, 1 and 2. The run from 3 fails in its
    // first step, so the input itself comes back as version 3.
    const UpgradeStepProc table[] = {AppendLetter<'a'>, AppendLetter<'b'>, nullptr, FailAfterWriting};
    struct Row {
        u32         first;
        u32         stop;
        const char* result;
    };
    // Failures with the out array and with the scratch array as the failing step's output.
    const Row rows[] = {{0, 2, "xab"}, {1, 2, "xb"}, {2, 2, "x"}, {3, 3, "x"}};
    for (const Row& row : rows) {
        TArray<u8> out;
        int        calls = 0;
        EXPECT_EQ(UpgradeChainRun(1, (const u8*)"x", row.first, 4, table, &calls, &out), row.stop);
        EXPECT_EQ(Text(out), row.result);
    }
    // One good step comes first here, so the text to keep is the output of step 0, at version 1.
    const UpgradeStepProc failLate[] = {AppendLetter<'a'>, FailAfterWriting};
    TArray<u8> out;
    int        calls = 0;
    EXPECT_EQ(UpgradeChainRun(1, (const u8*)"x", 0, 2, failLate, &calls, &out), 1u);
    EXPECT_EQ(Text(out), "xa");
}

TEST(UpgradeChain, InputHeldByTheOutArrayIsReadBeforeItIsOverwritten) {
    const UpgradeStepProc table[] = {AppendLetter<'a'>, AppendLetter<'b'>, FailAfterWriting};
    for (u32 last : {0u, 1u, 2u, 3u}) {
        TArray<u8> out;
        out.Append((const u8*)"..xyz", 5);
        int calls = 0;
        // The input lies inside out's own storage, two bytes in. Clearing out first would lose
        // "xyz".
        u32 stop = UpgradeChainRun(3, out.Ptr() + 2, 0, last, table, &calls, &out);
        EXPECT_EQ(stop, last < 3 ? last : 2u);
        const char* expected[] = {"xyz", "xyza", "xyzab", "xyzab"};
        EXPECT_EQ(Text(out), expected[last]);
    }
}

TEST(UpgradeChainDeath, FirstStepBeyondLastStepAsserts) {
    TArray<u8> out;
    EXPECT_EXIT(UpgradeChainRun(0, nullptr, 2, 1, nullptr, nullptr, &out), testing::ExitedWithCode(1),
                "firstStep <= lastStep");
}
