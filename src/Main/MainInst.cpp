// The install check of the start and the installer's texts.
#include "Main/Main.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstTxtEmb.h"
#include "Download/Dn.h"
#include "Param/Param.h"

namespace {

// The product's game id for the system's game registrations.
constexpr Guid MAIN_GAME_ID = {0x5F1C7A2Eu, 0x93B4u, 0x4D0Au, {0x8E, 0x61, 0x2C, 0x47, 0xB9, 0x0D, 0x73, 0xE5}};

static_assert(TXTEMB_INSTALL_COUNT == IN_TEXTS);

bool        s_installed;
const char* s_instTexts[IN_TEXTS];

}  // namespace

void MainInstSetTexts() {
    for (u32 i = 0; i < IN_TEXTS; ++i)
        s_instTexts[i] = ConstTxtEmbGetText(TXTEMB_INSTALL_FIRST + i);
    InInit(s_instTexts, &MAIN_GAME_ID);
}

bool MainInstIsStagedCopy(const char16_t* path) {
    const char16_t* ext = PathGetExtension(path);
    if (!ext || !*ext)
        return false;
    if (!StrCmpI(ext, u".tmp"))
        return true;
    return ext[1] >= u'0' && ext[1] <= u'9' && ext[2] >= u'0' && ext[2] <= u'9' && ext[3] >= u'0' && ext[3] <= u'9' &&
           !ext[4];
}

bool MainInstIsInstalled() {
    return s_installed;
}

int MainInstCheck(int flags) {
    char16_t installed[MAX_PATH];
    InGetInstallPath(ARRAY_COUNT(installed), installed);
    if (!installed[0])
        return 1;

    char16_t ownFile[MAX_PATH];
    PathGetProductFile(ownFile, ARRAY_COUNT(ownFile), u"snapshot");
    if (PathIsFile(ownFile)) {
        s_installed = true;
        return 1;
    }

    u32 uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL);
    // A staged copy of a new program (".tmp", ".000".. ".999" in place of the program's
    // extension) goes on at once: it only writes itself over the program and starts that.
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, ARRAY_COUNT(self));
    if (MainInstIsStagedCopy(self))
        return 1;

    if (!uninstall) {
        if (!StrCmpI(self, installed)) {
            s_installed = true;
            return 1;
        }
        PathGetProductFile(ownFile, ARRAY_COUNT(ownFile), u"dat");
        if (PathIsFile(ownFile)) {
            s_installed = true;
            return 1;
        }
    }

    if (!InCheckAdministrator()) {
        MainStartQuit(true);
        return 0;
    }

    u32 inst = DnInstallChoiceRun(installed, uninstall, (u32)flags);
    switch (inst) {
    case DN_INSTALL_INSTALLED:
        if (!PathIsFile(installed))
            return 1;
        // Hand over to the installed copy: it is started, and this start ends here.
        OsPatchInstall(nullptr, 0, installed, 0);
        return 0;
    case DN_INSTALL_RUN_HERE:
        s_installed = false;
        return 1;
    case DN_INSTALL_UNINSTALL:
        InUninstall();
        return 0;
    case DN_INSTALL_CANCELLED:
        return 0;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'inst'");
    }
    return 0;
}
