// Form files from arbitrary bytes: loading never asserts, and every control it adds answers
// the layout queries for containers from empty to huge, on the screen or in a parent, without
// an assertion or a conversion out of range.
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FramePrivate.h"

#include "Support/FuzzTempDir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void QuietSink(u32, const char16_t*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string sysPath = vyfuzz::FuzzTempPath("forms.ini");
    static const std::u16string s_path = [] {
        LogSinkRegister(&QuietSink);
        return vyfuzz::FuzzWidePath(sysPath);
    }();
    FILE* file = fopen(sysPath.c_str(), "wb");
    if (!file)
        abort();
    if (size)
        fwrite(data, 1, size, file);
    fclose(file);

    const u32 first = FormControlCount();
    FrameLoadFormFile(s_path.c_str());
    const FrameFormSize containers[] = {{0, 0}, {1, 1}, {640, 480}, {0, 100000}, {4000000000u, 3}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    const int2 parents[] = {{0, 0}, {-100000, 7}};
    for (u32 i = first; i < FormControlCount(); ++i) {
        Frame frame;
        frame.ctlSpec = (i32)i;
        FormGetMinSize(&frame);
        for (const FrameFormSize& container : containers) {
            const FrameFormSize control = FormGetControlSize(&frame, container);
            for (const int2& parent : parents)
                FormGetControlPos(&frame, parent, container, control);
        }
    }
    return 0;
}
