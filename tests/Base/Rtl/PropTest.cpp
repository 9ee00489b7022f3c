/*
 * Checks property contexts: sets of slots that a thread can make current, with a default context
 * used when it has none. A static registrar installs creators and destroyers that log each call,
 * so tests can create or destroy a context and then read the order of calls and the context that
 * was current. Other tests cover nesting, interactivity and which context a slot access reaches.
 * The death tests run bad calls and the exit teardown in child processes. A test must leave its
 * thread on the default context, because the fixture asserts that at the start of the next one.
 */
#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

// Slots no module owns carry recording creators and destroyers for these tests.
constexpr u32 TEST_SLOTS[] = {4, 13, 23};
constexpr u32 TEST_SLOT_DESTROY_ONLY = 18;  // like the file-server client's slot: filled by hand
constexpr u32 TEST_SLOT_EXIT = 21;          // released by the exit teardown

// One logged creator or destroyer call. Since lowerSlotsExist reads slots 0 and 1 during the call,
// true means they were already made on creation, or not yet released on destruction.
struct Record {
    bool         create;
    u32          slot;
    PropContext* current;  // PropContextGet() while the call ran
    bool         lowerSlotsExist;
};

// Per thread, so that contexts made by other tests' threads never show up here.
thread_local bool                s_recording = false;
thread_local std::vector<Record> s_log;
// Only the addresses matter: &s_marker[n] is the value of slot n, so a destroyer can tell whether
// it received its own slot's value.
char                             s_marker[PROP_SLOTS];

// Creators take no argument, so the slot number has to be part of the function itself, with one
// instance for each slot.
template <u32 SLOT>
void* RecordingCreator() {
    if (s_recording)
        s_log.push_back({true, SLOT, PropContextGet(), PropGetSlot(0) && PropGetSlot(1)});
    return &s_marker[SLOT];
}

// The value is checked even when nothing is being recorded.
template <u32 SLOT>
void RecordingDestroyer(void* value) {
    EXPECT_EQ(value, &s_marker[SLOT]);
    if (s_recording)
        s_log.push_back({false, SLOT, PropContextGet(), PropGetSlot(0) && PropGetSlot(1)});
}

// Prints to stderr because that is the output a death test matches. The slot number is the
// distance of the value from the start of s_marker.
void ExitDestroyer(void* value) {
    fprintf(stderr, "released slot %u\n", (unsigned)((char*)value - s_marker));
}

// Registration happens in a static object's constructor, before any test body creates a context.
// Slots 18 and 21 get a destroyer but no creator, so they stay empty until a test fills them.
struct CTestSlotRegistrar {
    CTestSlotRegistrar() {
        PropRegisterSlot(4, RecordingCreator<4>);
        PropRegisterSlot(13, RecordingCreator<13>);
        PropRegisterSlot(23, RecordingCreator<23>);
        PropRegisterSlotFree(4, RecordingDestroyer<4>);
        PropRegisterSlotFree(13, RecordingDestroyer<13>);
        PropRegisterSlotFree(23, RecordingDestroyer<23>);
        PropRegisterSlotFree(TEST_SLOT_DESTROY_ONLY, RecordingDestroyer<TEST_SLOT_DESTROY_ONLY>);
        PropRegisterSlotFree(TEST_SLOT_EXIT, ExitDestroyer);
    }
} s_testRegistrar;

class PropTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PropIsDefault());
        s_log.clear();
        s_recording = true;
    }
    // Puts the thread back on the default context even after a failed assertion has ended the test
    // body early.
    void TearDown() override {
        s_recording = false;
        PropContextSet(nullptr);
    }
    // Filters the log to creations or destructions and keeps the order of the calls.
    std::vector<u32> Slots(bool create) const {
        std::vector<u32> slots;
        for (const Record& record : s_log) {
            if (record.create == create)
                slots.push_back(record.slot);
        }
        return slots;
    }
};

TEST_F(PropTest, RandomAndTimeSlotsRegisterThemselves) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_NE(context->slot[PROP_SLOT_RANDOM], nullptr);
    EXPECT_NE(context->slot[PROP_SLOT_TIME], nullptr);
    PropContextDestroy(context);
}

TEST_F(PropTest, CreatorsRunInAscendingOrderInsideTheNewContext) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_EQ(Slots(true), (std::vector<u32>{4, 13, 23}));
    for (const Record& record : s_log) {
        // The new context is already current while its creators run, so a creator can reach the
        // lower slots through PropGetSlot.
        EXPECT_EQ(record.current, context);
        EXPECT_TRUE(record.lowerSlotsExist) << "slot " << record.slot;
    }
    for (u32 slot : TEST_SLOTS)
        EXPECT_EQ(context->slot[slot], &s_marker[slot]);
    EXPECT_EQ(context->slot[TEST_SLOT_DESTROY_ONLY], nullptr);
    // Creating a context doesn't leave it current; the caller has to select it.
    EXPECT_EQ(PropContextGet(), nullptr);
    PropContextDestroy(context);
}

TEST_F(PropTest, DestroyersRunInDescendingOrderInsideTheContextAndSkipEmptySlots) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    // Drops the records of the creation, so only destroyers remain in the log.
    s_log.clear();
    PropContextDestroy(context);
    EXPECT_EQ(Slots(false), (std::vector<u32>{23, 13, 4}));
    for (const Record& record : s_log) {
        EXPECT_EQ(record.current, context);
        // Descending order means that slots 0 and 1 are still filled when a higher slot's
        // destroyer needs them.
        EXPECT_TRUE(record.lowerSlotsExist) << "slot " << record.slot;
    }
    EXPECT_EQ(PropContextGet(), nullptr);

    context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    // Slot 18 was null in the first round and its destroyer was skipped. Filled by hand, it is
    // released in its place between 23 and 13.
    context->slot[TEST_SLOT_DESTROY_ONLY] = &s_marker[TEST_SLOT_DESTROY_ONLY];
    s_log.clear();
    PropContextDestroy(context);
    EXPECT_EQ(Slots(false), (std::vector<u32>{23, TEST_SLOT_DESTROY_ONLY, 13, 4}));
}

TEST_F(PropTest, EmptyFlagRunsNoCreator) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_EMPTY);
    EXPECT_TRUE(s_log.empty());
    for (u32 slot = 0; slot < PROP_SLOTS; ++slot)
        EXPECT_EQ(context->slot[slot], nullptr) << "slot " << slot;
    // Without the interactive flag the context counts as not interactive, whether or not creators
    // ran.
    EXPECT_EQ(context->notInteractive, 1u);
    PropContextDestroy(context);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(PropTest, NestedCreateAndDestroyRestoreTheOuterContext) {
    PropContext* outer = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(outer);
    s_log.clear();
    PropContext* inner = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    // One record for each of the slots 4, 13 and 23.
    ASSERT_EQ(s_log.size(), 3u);
    for (const Record& record : s_log)
        EXPECT_EQ(record.current, inner);
    EXPECT_EQ(PropContextGet(), outer);

    s_log.clear();
    PropContextDestroy(inner);
    ASSERT_EQ(s_log.size(), 3u);
    for (const Record& record : s_log)
        EXPECT_EQ(record.current, inner);
    // The previous context comes back, not simply the default one.
    EXPECT_EQ(PropContextGet(), outer);
    PropContextSet(nullptr);
    PropContextDestroy(outer);
}

TEST_F(PropTest, DestroyingTheCurrentContextLeavesTheThreadOnTheDefault) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    PropContextDestroy(context);
    EXPECT_EQ(Slots(false).size(), 3u);
    // Even the last destroyer saw the dying context as current. Only then may the thread drop it,
    // and it must not get the destroyed pointer back.
    EXPECT_EQ(s_log.back().current, context);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_TRUE(PropIsDefault());
}

TEST_F(PropTest, InteractivityFollowsTheCurrentContext) {
    struct Row { u32 flags; u32 notInteractive; };
    // The two flags work independently: an empty context can be interactive, as the last row
    // shows.
    const Row rows[] = {{0, 1}, {PROP_CONTEXT_INTERACTIVE, 0}, {PROP_CONTEXT_EMPTY, 1},
                        {PROP_CONTEXT_INTERACTIVE | PROP_CONTEXT_EMPTY, 0}};
    EXPECT_TRUE(PropIsInteractive());
    for (const Row& row : rows) {
        PropContext* context = PropContextCreate(row.flags);
        EXPECT_EQ(context->notInteractive, row.notInteractive) << "flags " << row.flags;
        PropContextSet(context);
        EXPECT_EQ(PropIsInteractive(), row.notInteractive == 0) << "flags " << row.flags;
        PropContextSet(nullptr);
        EXPECT_TRUE(PropIsInteractive());
        PropContextDestroy(context);
    }
}

TEST_F(PropTest, SlotAccessGoesToTheCurrentOrTheDefaultContext) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_EMPTY);
    EXPECT_TRUE(PropIsDefault());
    // With no context set on the thread, this returns the default context.
    PropContext* fallback = GetContextSafe();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, context);

    char value;
    PropSetSlot(7, &value);
    EXPECT_EQ(PropGetSlot(7), &value);
    EXPECT_EQ(context->slot[7], nullptr);

    PropContextSet(context);
    EXPECT_FALSE(PropIsDefault());
    EXPECT_EQ(GetContextSafe(), context);
    // An empty slot in the current context reads as null; there is no fallback to the default
    // context for single slots.
    EXPECT_EQ(PropGetSlot(7), nullptr);
    PropSetSlot(7, s_marker);
    EXPECT_EQ(context->slot[7], s_marker);
    PropContextSet(nullptr);

    EXPECT_EQ(PropGetSlot(7), &value);
    // The default context outlives this test, so it must not keep the address of a local variable.
    PropSetSlot(7, nullptr);
    PropContextDestroy(context);
}

TEST(PropDeathTest, DestroyingTheDefaultContextAsserts) {
    EXPECT_EXIT(PropContextDestroy(GetContextSafe()), testing::ExitedWithCode(1),
                "context != GetContextSafe\\(\\)");
}

TEST(PropDeathTest, SlotIndexOutOfRangeAsserts) {
    // Valid indexes end at PROP_SLOTS - 1, so this is the first one refused.
    EXPECT_EXIT(PropGetSlot(PROP_SLOTS), testing::ExitedWithCode(1), "index < PROP_SLOTS");
}

// The slot is filled in the child process, and its normal exit must run the destroyer. Exit code 0
// shows that the teardown itself raised no assertion.
TEST(PropDeathTest, ExitTeardownReleasesTheDefaultContextSlots) {
    EXPECT_EXIT(
        {
            PropSetSlot(TEST_SLOT_EXIT, &s_marker[TEST_SLOT_EXIT]);
            exit(0);
        },
        testing::ExitedWithCode(0), "released slot 21");
}

// The teardown works on the default context, so a thread that exits with its own context still set
// fails the assertion, and the exit code turns from 0 to 1.
TEST(PropDeathTest, ExitTeardownOnAThreadWithAContextAsserts) {
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_EMPTY));
            exit(0);
        },
        testing::ExitedWithCode(1), "context == &s_defaultContext");
}

}  // namespace
