// The graphics device of the UI: made on the back end the graphics core chooses, with the
// display settings the preferences hold, full screen or in a window, and a row of ever plainer
// full-screen modes when neither is accepted.
#include "Engine/Gr/Gr.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Ui.h"

#include "Base/Rtl/Str.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace {

const UiMockDevice s_mockDevices[] = {
    {u"SteamDeck", 1280, 800, 96, 2, 1, nullptr},
};

// The adapter's display modes by {width, height, colour bits}: the distinct refresh rates of each,
// sorted. Built and thrown away inside device creation.
using DisplayModeKey   = std::tuple<u32, u32, u32>;
using DisplayModeTable = std::map<DisplayModeKey, std::vector<u32>>;

DisplayModeTable EnumerateDisplayModes(HGrDevice device) {
    DisplayModeTable table;
    const u32 interfaceId = GrDeviceGetInterface(device);
    u32 width = 0, height = 0, bits = 0, refresh = 0;
    for (u32 index = 0; GrDeviceGetDisplayMode(interfaceId, 0, index, &width, &height, &bits, &refresh); ++index) {
        std::vector<u32>& rates = table[{width, height, bits}];
        const auto at = std::lower_bound(rates.begin(), rates.end(), refresh);
        if (at == rates.end() || *at != refresh)
            rates.insert(at, refresh);
    }
    return table;
}

bool Apply(HGrDevice device, u32 mode) {
    GrDeviceSetMode(device, mode);
    return GrDeviceApplySettings(device);
}

struct FallbackMode {
    u32 width, height, bits;
};
constexpr FallbackMode s_fallbackModes[] = {
    {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16},
};

}  // namespace

const UiMockDevice* UiMockDeviceFind(const char16_t* name) {
    if (!name || !name[0])
        return nullptr;
    for (const UiMockDevice& row : s_mockDevices)
        if (!StrCmpI(row.name, name))
            return &row;
    return nullptr;
}

u32 UiCreateDevice(HGrDevice* out, u32 safeMode, const UiMockDevice* mock) {
    *out = nullptr;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
    if (!device)
        return 0;
    *out = device;

    // The full-screen size and refresh rate: the preferred ones when the adapter offers them.
    u32 screenWidth = PrefGetValue(PREF_VALUE_SCREEN_SIZE_X);
    u32 screenHeight = PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y);
    u32 refresh = 0;
    {
        const DisplayModeTable modes = EnumerateDisplayModes(device);
        const auto entry = modes.find({screenWidth, screenHeight, 24});
        if (entry == modes.end() || safeMode) {
            screenWidth = 800;
            screenHeight = 600;
        } else {
            const u32 preferred = PrefGetValue(PREF_VALUE_REFRESH);
            if (std::binary_search(entry->second.begin(), entry->second.end(), preferred))
                refresh = preferred;
        }
    }

    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        GrDeviceSetModeMetric(device, mode, GR_METRIC_GAMMA, PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA));
        GrDeviceSetModeMetric(device, mode, GR_METRIC_MULTISAMPLE, PrefGetEnum(PREF_ENUM_MULTI_SAMPLE));
        GrDeviceSetModeMetric(device, mode, GR_METRIC_SHADER_QUALITY, PrefGetEnum(PREF_ENUM_SHADER_QUALITY));
        GrDeviceSetModeMetric(device, mode, GR_METRIC_TEXTURE_FILTER, PrefGetValue(PREF_VALUE_TEX_FILTER_MODE));
        GrDeviceSetModeMetric(device, mode, GR_METRIC_TEXTURE_LOD, UiGetStartInfo()->textureLod);
        GrDeviceSetModeMetric(device, mode, GR_METRIC_VSYNC, PrefGetFlag(PREF_FLAG_VERTICAL_SYNC));
    }
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, refresh);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, screenWidth);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, screenHeight);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(PREF_VALUE_WINDOW_POS_Y));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH,
                          mock ? mock->width : PrefGetValue(PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT,
                          mock ? mock->height : PrefGetValue(PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetTitle(device, u"Vyrelm Morrowen");

    const bool fullScreenFirst =
        ParamGetFlag(PARAM_FLAG_MCE) ||
        (!mock && !PrefGetFlag(PREF_FLAG_WINDOWED) && !ParamGetFlag(PARAM_FLAG_WINDOWED));
    if (fullScreenFirst && Apply(device, GR_MODE_FULLSCREEN))
        return 1;

    // An older installation's windowed full screen is the borderless window over the whole
    // monitor, kept as such from now on.
    if (PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
        PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
        PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    // A mock device is a screen of its own size: its window is framed at that size, never a
    // borderless window over the whole monitor.
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS,
                          mock ? 0 : PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS));
    if (Apply(device, GR_MODE_WINDOWED))
        return 1;

    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        GrDeviceSetModeMetric(device, mode, GR_METRIC_MULTISAMPLE, 0);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
    for (const FallbackMode& fallback : s_fallbackModes) {
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, fallback.width);
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, fallback.height);
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, fallback.bits);
        if (Apply(device, GR_MODE_FULLSCREEN))
            return 1;
    }
    return 0;
}
