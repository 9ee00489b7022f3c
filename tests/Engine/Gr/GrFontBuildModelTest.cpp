// Text models: a model of one geometry set and one material a page, category 6; built models are
// counted for the busy-frame rule.
#include "Support/GrTestDevice.h"

#include "Engine/Gr/GrFontGeometry.h"
#include "Engine/Gr/GrModel.h"

namespace {

using GrFontBuildModelTest = GrDeviceTest;

TEST_F(GrFontBuildModelTest, ALineBecomesAModelOfItsPages) {
    HGrFont font = GrFontCreateDefault();
    const float origin[3] = {0, 0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    const float hidden[4] = {500, 500, 600, 600};
    struct Row {
        const char16_t* text;
        const float*    clip;
        bool            pages;
    } rows[] = {{u"Hi", clip, true}, {u"Hello, world", clip, true}, {u"Hidden", hidden, false}};
    for (const Row& row : rows) {
        HGrModel model = GrFontBuildModel(font, row.text, (u32)std::u16string(row.text).size(), 21, origin, row.clip,
                                          0xFFFFFFFF, 0);
        ASSERT_NE(model, nullptr);
        HandleClose(model);
    }
    u32 streak, accumulated, sheets;
    GrFontGetBusyForTest(&streak, &accumulated, &sheets);
    EXPECT_EQ(sheets, 1u);
    HandleClose(font);
}

}  // namespace
