// What the widget set's tests share: the controls' test frame system over an empty archive of
// our own (art loads as missing), the preference store, and readers of the art and images drawn.
#pragma once

#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Pref/Store/PrefStore.h"

#include <cmath>
#include <filesystem>

namespace uitest {

using namespace ctltest;

inline void BroadcastPref(u32 kind, const PrefChange* change) {
    FrameBroadcast(UI_MSG_PREF_ENUM_CHANGED + kind, (void*)change, nullptr);
}

class UiTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uictl");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
    }
    void TearDown() override {
        CtlTest::TearDown();
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
        vytest::CloseTestArchive(archive, archivePath);
    }
    // The archive path of the art a model shows.
    static std::u16string ArtOf(HGrModel model) {
        const CIGrTexture* texture = MaterialOf(model)->m_textureSet->m_textures[0];
        const auto* data = (const CIGrTexture2dData*)texture->m_data;
        return data->m_file ? std::u16string(data->m_file->m_name) : std::u16string();
    }
    static std::u16string Art(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return path;
    }
    // The image a quad shows of a list whose images of imageWidth lie side by side on a page artWidth wide.
    static u32 ImageOf(HGrModel model, float imageWidth, float artWidth) {
        float u = 1;
        for (const V& v : Vertices(model))
            u = std::min(u, v.u);
        return (u32)std::lround(u * artWidth / imageWidth);
    }
    static float4 Margins(FrameId id) {
        float4 m;
        FrameGetMargins(&m, id);
        return m;
    }
    static bool SameRect(const float4& a, const float4& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }

    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

inline std::string Str(const float4& r) {
    return "{" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) + ", " +
           std::to_string(r.y1) + "}";
}

}  // namespace uitest
