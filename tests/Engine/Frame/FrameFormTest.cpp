// Forms: form files and code forms place the children of a bound frame. Expected rectangles
// are worked out by hand from the placement rules (form coordinates from the top-left down).
#include "FrameTestUtil.h"

#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace frametest;

namespace {

std::vector<std::u16string>& Errors() {
    static std::vector<std::u16string> s_errors;
    return s_errors;
}
void ErrorSink(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        Errors().push_back(text);
}

class FrameFormTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Errors().clear();
        LogSinkRegister(&ErrorSink);
    }
    void TearDown() override {
        LogSinkUnregister(&ErrorSink);
        for (const std::string& file : m_files)
            unlink(file.c_str());
        FrameTest::TearDown();
    }

    // Writes the form file (UTF-8) and loads it. The fixture's frame-system reset forgets the
    // forms of earlier tests.
    void Load(const std::string& text) {
        std::string path = testing::TempDir() + "form_" + std::to_string(getpid()) + "_" + std::to_string(m_files.size()) + ".ini";
        std::ofstream(path, std::ios::binary) << text;
        m_files.push_back(path);
        std::u16string wide;
        for (char c : path)
            wide += c == '/' ? u'\\' : (char16_t)c;
        FrameLoadFormFile(wide.c_str());
    }

    // A parent of w x h at the screen's lower-left corner, with named children.
    FrameId Parent(float w, float h) {
        FrameId p = Make(0, "Parent");
        float2 pos{0, 0}, size{w, h};
        FramePlaceBottomLeft(p, &pos, &size);
        return p;
    }
    FrameId Child(FrameId parent, const char16_t* name, u32 code = 0) {
        return FrameCreate(parent, 0, code, TestProc, nullptr, name);
    }

    // The rectangle of a control at (px, py) from the parent's top-left, w x h, in a parent
    // of height parentH at the screen's lower-left corner.
    static void ExpectAt(FrameId id, float parentH, float px, float py, float w, float h) {
        const float4 r = FrameGet(id)->rect;
        EXPECT_NEAR(r.x0, px, 1e-3f);
        EXPECT_NEAR(r.y1, parentH - py, 1e-3f);
        EXPECT_NEAR(r.x1 - r.x0, w, 1e-3f);
        EXPECT_NEAR(r.y1 - r.y0, h, 1e-3f);
    }

    std::vector<std::string> m_files;
};

TEST_F(FrameFormTest, ControlsFollowTheirAnchors) {
    Load("[Anchors]\r\nDefSize=200,100\r\n"
         "Ctr=10,20,50,30\r\n"
         "Str=10,5,100,20,LR\r\n"
         "Br=-5,-6,40,20,RB\r\n"
         "Tl=3,4,10,10,lt\r\n"
         "Hv=0,0,20,10,hv\r\n"
         "Min=0,0,0,0,LT,25,15\r\n");
    EXPECT_TRUE(Errors().empty());
    FrameId p = Parent(300, 200);
    FrameId ctr = Child(p, u"Ctr"), str = Child(p, u"str"), br = Child(p, u"Br"), tl = Child(p, u"Tl"),
            hv = Child(p, u"Hv"), min = Child(p, u"Min"), other = Child(p, u"Other");
    FrameSetForm(p, u"ANCHORS");
    FrameLayoutPass();
    ExpectAt(ctr, 200, 60, 70, 50, 30);  // the centre keeps its offset from the form's centre
    ExpectAt(str, 200, 10, 55, 200, 20);
    ExpectAt(br, 200, 95, 94, 40, 20);
    ExpectAt(tl, 200, 3, 4, 10, 10);
    ExpectAt(hv, 200, 140, 95, 20, 10);
    ExpectAt(min, 200, 0, 0, 25, 15);  // no size anywhere: the form's minimum
    int2 design;
    FrameGetDesignSize(&design, min);
    EXPECT_EQ(design.x, 25);
    EXPECT_EQ(design.y, 15);
    EXPECT_EQ(FrameGet(other)->ctlSpec, -1);

    // "LR" stretches with the container, and never below 1.
    float2 size{210, 200};
    FrameSetSize(p, &size);
    FrameLayoutPass();
    EXPECT_NEAR(FrameGet(str)->rect.x1 - FrameGet(str)->rect.x0, 110, 1e-3f);
    size = {50, 200};
    FrameSetSize(p, &size);
    FrameLayoutPass();
    // The bound frame is never smaller than its form's default size ...
    EXPECT_NEAR(FrameGet(p)->rect.x1 - FrameGet(p)->rect.x0, 200, 1e-3f);
    EXPECT_NEAR(FrameGet(str)->rect.x1 - FrameGet(str)->rect.x0, 100, 1e-3f);
    // ... unless a design size of its own allows it.
    const int2 tiny{1, 1};
    FrameSetDesignSize(p, &tiny);
    FrameLayoutPass();
    EXPECT_NEAR(FrameGet(p)->rect.x1 - FrameGet(p)->rect.x0, 50, 1e-3f);
    EXPECT_NEAR(FrameGet(str)->rect.x1 - FrameGet(str)->rect.x0, 1, 1e-3f);
}

TEST_F(FrameFormTest, ContainScalesUnlessTheScaleIsOne) {
    Load("[Scaled]\r\ndefsize=100,50\r\nSCALEMODE=Contain\r\nA=10,10,20,10\r\n");
    EXPECT_TRUE(Errors().empty());
    FrameId p = Parent(300, 200);
    FrameId a = Child(p, u"A");
    FrameSetForm(p, u"Scaled");
    FrameLayoutPass();
    ExpectAt(a, 200, 30, 55, 60, 30);  // scale min(3, 4) = 3, centred in the container
    float2 size{100, 50};
    FrameSetSize(p, &size);
    FrameLayoutPass();
    ExpectAt(a, 50, 10, 10, 20, 10);  // scale 1: the anchors (centred on the form's centre)
}

TEST_F(FrameFormTest, ManyFormsOfOneFileAreAllFoundAfterOthers) {
    // Forms of a later file merge into the table of earlier ones; every one is found by name.
    Load("[Early]\r\nDefSize=10,10\r\nA=1,1,2,2,LT\r\n");
    const u32 before = FormControlCount();
    std::string text;
    for (u32 i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        text += "[Form" + n + "]\r\nDefSize=100,100\r\nA=" + n + ",1,5,5,LT\r\nB=2,2,5,5,LT\r\n";
    }
    text += "[early]\r\nA=9,9,9,9,LT\r\n";  // already loaded: reported, skipped
    Load(text);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(FormControlCount() - before, 6000u);
    FrameId p = Parent(300, 200);
    FrameId a = Child(p, u"A");
    for (u32 i : {0u, 1499u, 2999u}) {
        std::u16string name;
        for (char c : "FORM" + std::to_string(i))
            name += (char16_t)c;
        FrameSetForm(p, name.c_str());
        FrameLayoutPass();
        ExpectAt(a, 200, (float)i, 1, 5, 5);
    }
    FrameSetForm(p, u"Early");
    FrameLayoutPass();
    ExpectAt(a, 200, 1, 1, 2, 2);
}

TEST_F(FrameFormTest, FileProblemsAreLoggedNeverAsserted) {
    Load("[NoSize]\r\nScaleMode=contain\r\nB=5,6,7,8,LT\r\n");
    EXPECT_EQ(Errors().size(), 1u);  // contain without a design size: laid out by its anchors
    FrameId p = Parent(300, 200);
    FrameId b = Child(p, u"B");
    FrameSetForm(p, u"NoSize");
    FrameLayoutPass();
    ExpectAt(b, 200, 5, 6, 7, 8);

    Errors().clear();
    Load("[Warned]\r\nC=1,2,3,4\r\n");
    Load("[WARNED]\r\nD=1,2,3,4\r\n");  // the same form name in another case: reported, skipped
    ASSERT_EQ(Errors().size(), 3u);
    EXPECT_EQ(Errors()[0], u"Control 'C' in form 'Warned' requires a non-zero 'DefSize' width value");
    EXPECT_EQ(Errors()[1], u"Control 'C' in form 'Warned' requires a non-zero 'DefSize' height value");
    EXPECT_EQ(Errors()[2], u"Frame: Form 'WARNED' hashes to same value as an existing form.");

    Errors().clear();
    FrameLoadFormFile(u"\\nonexistent\\forms.ini");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], u"Frame: Failed to load form file \\nonexistent\\forms.ini");
    FrameSetForm(p, u"NoSuchForm");  // ignored
}

TEST_F(FrameFormTest, CodeFormsMatchChildCodesAndScreenControlsTheScreen) {
    FrameId p = Parent(300, 200);
    FrameId coded = Child(p, nullptr, 7);
    const FrameFormControl controls[] = {
        {7, 10, 20, 30, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {8, 0, 0, 5, 5, 0, 0, 0},  // no such child: skipped
    };
    const int2 defSize{300, 200};
    FrameSetFormControls(p, u"CodeForm", &defSize, 2, controls);
    FrameLayoutPass();
    ExpectAt(coded, 200, 10, 20, 30, 40);
    EXPECT_TRUE(Errors().empty());

    Load("[OnScreen]\r\nDefSize=100,100\r\nScr=10,10,50,50,LTS\r\n");
    FrameId scr = Child(p, u"Scr");
    FrameSetForm(p, u"OnScreen");
    FrameLayoutPass();
    float2 screen;
    FrameGetScreenSize(&screen);
    // 10 units from the screen's left and top edges, whatever the parent.
    const float parentTop = (float)std::lround(screen.y - 200);
    const float4 r = FrameGet(scr)->rect;
    EXPECT_NEAR(r.x0, 10, 1e-3f);
    EXPECT_NEAR(r.y1, 200 - (10 - parentTop), 1e-3f);
}

}  // namespace
