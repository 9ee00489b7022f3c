// Screenshots: request, capture and the numbered file names.
#include "Ui/UiScreen.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Comm/Comm.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Param/Param.h"
#include "Ui/UiStartServices.h"

#include <algorithm>
#include <vector>

namespace {

constexpr u32 SHOT_QUALITY       = 3;  // map texture quality, reflections and the least shadow quality
constexpr u32 FULL_TEXTURE_LOD   = 0;
// The index into this table is also the index into s_savedTextureLod: slot 0 is full screen, slot
// 1 windowed. Request and capture must both walk it in the same order.
constexpr u32 TEXTURE_LOD_MODES[] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

// True from a request until its capture has put everything back; the saved values below are
// meaningful only in that span.
bool s_waitComplete;
bool s_screenInterfaceHidden;
u32  s_savedReflections, s_savedTexQuality, s_savedShadowQuality;
u32  s_savedTextureLod[2];

// Without the service this reads 0 and SetShadowQuality does nothing, so saving and restoring stay
// a harmless pair.
u32 ShadowQuality() {
    const UiStartServices& services = UiGetStartServices();
    return services.agentViewGetShadowQuality ? services.agentViewGetShadowQuality() : 0;
}

void SetShadowQuality(u32 quality) {
    const UiStartServices& services = UiGetStartServices();
    if (services.agentViewSetShadowQuality)
        services.agentViewSetShadowQuality(quality);
}

// The chat line names the file as the system writes its path, with '/' between the folders; a
// unit below STRING_CHAR_FIRST, which literal text cannot hold (a folder may be named with one),
// is shown as U+FFFD.
void Post(u32 textId, const char16_t* path) {
    // A null path selects the text that takes no parameter, as for a failed shot.
    if (path) {
        // The replacements are made in a copy, so the caller's path keeps its backslashes.
        char16_t shown[MAX_PATH];
        StrCopy(shown, path, MAX_PATH);
        for (char16_t* c = shown; *c; ++c) {
            if (*c == u'\\')
                *c = u'/';
            else if (*c < STRING_CHAR_FIRST)
                *c = 0xFFFD;
        }
        CommCliPostMessage(COMM_TYPE_SYSTEM, TextEncodeIdParams(textId, {{TEXT_PARAM_LITERAL_1, shown}}));
    } else
        CommCliPostMessage(COMM_TYPE_SYSTEM, TextEncodeId(textId));
}

// The three digits before the extension of a "vy???.???" name; 0 when they are not digits.
u32 NumberOf(const char16_t* path) {
    const char16_t* name = PathGetFileName(path);
    const char16_t* dot = nullptr;
    for (const char16_t* c = name; *c; ++c)
        if (*c == u'.')
            dot = c;
    // At least three characters must stand before the last dot, or dot - 3 would point before the
    // name.
    if (!dot || dot - name <= 2)
        return 0;
    // For "vy042.jpg" the dot is at index 5, so reading starts at index 2 and gives 0, 4, 42. The
    // loop ends at the first character that is no digit: "vyabc.jpg" gives 0.
    u32 number = 0;
    for (const char16_t* c = dot - 3; c < dot && *c >= u'0' && *c <= u'9'; ++c)
        number = number * 10 + (u32)(*c - u'0');
    return number;
}

// Writes the shot; the path's extension becomes ".bmp" when the bitmap is written.
bool WriteShot(char16_t* path, u32 chars, const std::vector<u32>& pixels, const u32 dims[2]) {
    // The "bmp" switch skips the JPEG attempt; otherwise the bitmap is the fallback when that
    // write fails.
    if (!ParamGetFlag(PARAM_FLAG_BMP)) {
        const void* level[1] = {pixels.data()};
        if (GrImageWriteFile(path, level, nullptr, GR_FORMAT_X8R8G8B8, dims, 1))
            return true;
        LogMsg(LOG_ERROR, "Screenshot: the JPEG file could not be written; trying a bitmap");
    }
    // The extension is changed in the caller's buffer, so the chat line names the file that was
    // really written.
    PathSetExt(path, path, u".bmp", chars);
    std::vector<u8> rgb((size_t)dims[0] * dims[1] * 3);
    // Each 32-bit pixel is packed into three bytes, lowest byte first, and the top byte is
    // dropped: 0xFF112233 becomes 33 22 11.
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3 + 0] = (u8)(pixels[i]);
        rgb[i * 3 + 1] = (u8)(pixels[i] >> 8);
        rgb[i * 3 + 2] = (u8)(pixels[i] >> 16);
    }
    const void* level[1] = {rgb.data()};
    return GrImageWriteFile(path, level, nullptr, GR_FORMAT_R8G8B8, dims, 1);
}

}  // namespace

void UiScreenshotRequest(bool includeInterface) {
    // A second request before the capture would save the raised settings as if they were the
    // player's own, and the capture would then restore those.
    if (s_waitComplete)
        return;
    if (!includeInterface) {
        // Remembered so that the capture shows the interface again only when this request hid it.
        s_screenInterfaceHidden = true;
        FrameShowUi(0);
        const UiStartServices& services = UiGetStartServices();
        if (services.agentViewResume)
            services.agentViewResume();
    }
    FrameShowCursor(0);
    ModelDisableImpostors(1);

    // All current values must be read before the first one is raised below.
    s_savedReflections = MapGetPref(MAP_PREF_REFLECTIONS);
    s_savedTexQuality = MapGetPref(MAP_PREF_TEX_QUALITY);
    s_savedShadowQuality = ShadowQuality();
    for (u32 i = 0; i < 2; ++i)
        s_savedTextureLod[i] = GrDeviceGetModeMetric(nullptr, TEXTURE_LOD_MODES[i], GR_METRIC_TEXTURE_LOD);
    MapSetPref(MAP_PREF_TEX_QUALITY, SHOT_QUALITY);
    MapSetPref(MAP_PREF_REFLECTIONS, SHOT_QUALITY);
    // Shadows are only ever raised: a quality of 1 becomes 3, while a higher setting than 3 stays
    // as it is.
    SetShadowQuality(std::max(s_savedShadowQuality, SHOT_QUALITY));
    for (u32 mode : TEXTURE_LOD_MODES)
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_LOD, FULL_TEXTURE_LOD);
    MapApplyPrefs();
    s_waitComplete = true;
}

bool UiScreenshotIsPending() {
    return s_waitComplete;
}

bool UiScreenshotMakePath(u32 chars, char16_t* path) {
    ASSERT_MSG(path && chars, "path");
    // The result is emptied first, so a caller that gets false finds an empty string and not
    // leftovers.
    path[0] = 0;
    char16_t folder[MAX_PATH];
    InGetUserDataPath(folder, MAX_PATH);
    if (!folder[0])
        return false;
    PathCombine(folder, folder, u"Screens", MAX_PATH);
    if (PathCreateDirectory(folder, PATH_CREATE_PARENTS)) {
        LogMsg(LOG_ERROR, "Screenshot: the folder for screenshots could not be made");
        return false;
    }
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, u"vy???.???", MAX_PATH);
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, pattern, PATH_FIND_FILES);
    // One slot per number, with slot 0 for names that yield no number; the search for a gap starts
    // at 1 and so never hands out 0.
    bool taken[UI_SCREENSHOT_NUMBERS + 1] = {};
    u32  largest = 0;
    for (const PathFileEntry& entry : entries) {
        const u32 number = NumberOf(entry.path);
        largest = std::max(largest, number);
        if (number <= UI_SCREENSHOT_NUMBERS)
            taken[number] = true;
    }
    // Numbering normally goes on after the highest file, leaving earlier gaps alone: with 1, 2 and
    // 7 present the next is 8.
    u32 number = largest + 1;
    if (number > UI_SCREENSHOT_NUMBERS) {
        // Once 999 is in use the lowest gap is taken: with 1, 2 and 999 present the next is 3.
        // When no number is free the function fails, and no old shot is overwritten.
        number = 0;
        for (u32 n = 1; n <= UI_SCREENSHOT_NUMBERS && !number; ++n)
            if (!taken[n])
                number = n;
        if (!number)
            return false;
    }
    char16_t name[16];
    StrPrintf(name, 16, u"vy%03u.jpg", number);
    PathCombine(path, folder, name, chars);
    return true;
}

void UiScreenshotCapture() {
    ASSERT_MSG(s_waitComplete, "s_waitComplete");
    char16_t path[MAX_PATH];
    // A failure here only posts the chat line; control still reaches the restoring code below,
    // which must run after every request.
    if (!UiScreenshotMakePath(MAX_PATH, path)) {
        Post(UI_SCREENSHOT_TEXT_FAILED, nullptr);
    } else {
        const u32 dims[2] = {GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT)};
        if (dims[0] && dims[1]) {
            std::vector<u32> pixels((size_t)dims[0] * dims[1]);
            GrDeviceReadPixels(nullptr, GR_FORMAT_A8R8G8B8, dims, pixels.data());
            // Neither file written: the player hears of it, as of a missing folder.
            if (WriteShot(path, MAX_PATH, pixels, dims))
                Post(UI_SCREENSHOT_TEXT_SAVED, path);
            else
                Post(UI_SCREENSHOT_TEXT_FAILED, nullptr);
        }
    }

    // This undoes UiScreenshotRequest step by step, with agentViewSuspend as the counterpart of
    // its agentViewResume.
    if (s_screenInterfaceHidden) {
        s_screenInterfaceHidden = false;
        FrameShowUi(1);
        const UiStartServices& services = UiGetStartServices();
        if (services.agentViewSuspend)
            services.agentViewSuspend();
    }
    FrameShowCursor(1);
    ModelDisableImpostors(0);
    // The texture quality is held to 1..3, the range the map accepts, before it is handed back.
    MapSetPref(MAP_PREF_TEX_QUALITY, std::clamp(s_savedTexQuality, 1u, 3u));
    MapSetPref(MAP_PREF_REFLECTIONS, s_savedReflections);
    SetShadowQuality(s_savedShadowQuality);
    for (u32 i = 0; i < 2; ++i)
        GrDeviceSetModeMetric(nullptr, TEXTURE_LOD_MODES[i], GR_METRIC_TEXTURE_LOD, s_savedTextureLod[i]);
    MapApplyPrefs();
    // Cleared last, which lets the next request in only after the saved values have been used.
    s_waitComplete = false;
}
