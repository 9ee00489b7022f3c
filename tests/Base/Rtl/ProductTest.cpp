/*
 * Pins the product's ids, names and build number to fixed literals, in both wide and narrow form
 * for the id.
 */
#include "Base/Rtl/Product.h"

#include <gtest/gtest.h>

#include <string>

TEST(Product, IdentityOfThisBuild) {
    EXPECT_EQ(std::u16string(ProductGetId()), u"vy1");
    EXPECT_STREQ(ProductGetIdA(), "vy1");
    EXPECT_EQ(ProductGetProgramId(), 1u);
    EXPECT_EQ(std::u16string(ProductGetShortName()), u"Vy");
    EXPECT_EQ(std::u16string(ProductGetName()), u"Vyrelm");
    EXPECT_EQ(ProductGetBuild(), 38097u);
}
