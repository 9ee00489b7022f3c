// The map picture: which file shows for a map, the magenta square of a map without one, and the
// frame's children and square size.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Dialog/UiMapPicture.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstMission.h"
#include "Download/Dn.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Pref/Store/PrefStore.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace ctltest;

// Checks a map picture in three steps: the file id picked for a map number, the material made from
// that id, and the frame that shows it. The fixture opens a temporary archive and starts the
// preference store before a test runs, then ends them in the reverse order. Materials made
// directly by a test are closed by that test.
class UiMapPictureTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uimappic");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        PrefStoreStart();
        DownloadCreate(false);  // no downloader here: requests are dropped
    }
    void TearDown() override {
        DownloadCreate(true);
        PrefStoreStop();
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    // Reads the name from the first texture of the material's set. The cast holds just for a 2D
    // texture, and a texture with no file gives an empty string.
    static std::u16string FileOf(HGrMaterial material) {
        const CIGrMaterial* m = IGrMaterialFromHandle(material);
        const auto* data = (const CIGrTexture2dData*)m->m_textureSet->m_textures[0]->m_data;
        return data->m_file ? std::u16string(data->m_file->m_name) : std::u16string();
    }
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

TEST_F(UiMapPictureTest, MapZeroHasItsOwnPictureAndAMapWithoutOneIsMagenta) {
    EXPECT_EQ(UiMapPictureFileOf(0), MAP_PICTURE_FILE_MAP_0);
    EXPECT_EQ(UiMapPictureFileOf(CONST_MISSIONS), 0u);
    // The step of 97 samples the table at 1, 98, 195 and so on. Map 0 is left out because it has
    // its own file id, and CONST_MISSIONS is the first number past the end.
    for (u32 map = 1; map < CONST_MISSIONS; map += 97)
        EXPECT_EQ(UiMapPictureFileOf(map), ConstMissionGetClientData(map)->mapFileId) << map;

    HGrMaterial picture = UiMakePictureMaterial(UiMapPictureFileOf(0));
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(MAP_PICTURE_FILE_MAP_0, path);
    EXPECT_EQ(FileOf(picture), std::u16string(path));
    HandleClose(picture);

    HGrMaterial none = UiMakePictureMaterial(0);
    EXPECT_TRUE(NearColour(MAP_PICTURE_NONE_COLOR, TexelOf(IGrMaterialFromHandle(none))));
    HandleClose(none);
}

TEST_F(UiMapPictureTest, TheFrameHoldsThePictureAndCaptionAndMeasuresASquare) {
    const FrameId withCaption = FrameCreate(root, 0, 1, UiMapPictureProc, (void*)(uintptr_t)0, nullptr);
    EXPECT_NE(FrameGetChild(withCaption, 0), 0u);
    EXPECT_NE(FrameGetChild(withCaption, 1), 0u);
    float2 size{0, 0};
    // The square takes the smaller side: with 300 by 120 available it measures 120 by 120.
    const float2 available{300, 120};
    FrameMeasureIn(&size, withCaption, &available);
    EXPECT_FLOAT_EQ(size.x, 120);
    EXPECT_FLOAT_EQ(size.y, 120);
    const FrameId bare = FrameCreate(root, MAP_PICTURE_STYLE_NO_CAPTION, 2, UiMapPictureProc,
                                     (void*)(uintptr_t)CONST_MISSIONS, nullptr);
    EXPECT_EQ(FrameGetChild(bare, 1), 0u);
    FrameSendMessage(bare, MAP_PICTURE_MSG_SET_MAP, (void*)(uintptr_t)0, nullptr);
    FrameSendMessage(bare, MAP_PICTURE_MSG_SET_MAP, (void*)(uintptr_t)5000, nullptr);  // beyond the table: magenta
    Pump();
    EXPECT_TRUE(FrameIsValid(bare));
}

}  // namespace
