// Runs a test body in a fresh process, for checks of process-wide state that only a new process
// has and that a test cannot put back (a numbering that starts at 1, a quit request that stays
// set). GoogleTest's "threadsafe" death-test style starts the test program again with only this
// test; there the body's failures are printed and make the child exit with 1, which fails the
// test here. Nothing the body does stays behind for the tests after it.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace vytest {

inline void RunAndExitWithResult(const std::function<void()>& body) {
    testing::TestPartResultArray results;
    {
        // A death-test child reports nothing itself: its failures are caught here and printed.
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failed = 0;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failed;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?",
                     result.line_number(), result.message());
    }
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);  // no exit teardown: only the body's result counts
}

}  // namespace vytest

// The body is a callable; it runs in the child only.
#define VY_EXPECT_IN_FRESH_PROCESS(body)                                                            \
    do {                                                                                            \
        const std::function<void()> freshProcessBody = (body);                                      \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                             \
        EXPECT_EXIT(::vytest::RunAndExitWithResult(freshProcessBody), testing::ExitedWithCode(0), "") \
            << "the body failed in a process of its own (its failures are printed above)";          \
    } while (0)
