// The module's index header stands on its own and brings every service in.
#include "Base/Rtl/Rtl.h"
#include "Base/Os/Os.h"

#include <gtest/gtest.h>

TEST(RtlHeader, IndexHeadersCompileTogether) {
    TArray<u32> array;
    array.Add(CrcCompute(0, "123456789", 9));
    EXPECT_EQ(array[0], 0xCBF43926u);
}
