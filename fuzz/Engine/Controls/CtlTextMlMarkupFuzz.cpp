// Marked-up text from arbitrary bytes (decoded texts carry the string files' and the server's
// markup): the tag reader over every tag, then the layout of the whole text in a bounded and an
// unlimited rectangle with a fixed-advance snippet placer. Nothing asserts or reads past the text,
// the open spans stay within their limit, every placement stays inside the text, and images
// arrive with sizes the layout checked.
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Controls/CtlTextMlPriv.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float ADVANCE = 8;

struct Run {
    const char16_t* begin;
    const char16_t* end;
    u32             snippets = 0;
};

void PlaceSnippet(void* context, CtlTextMl::Snippet* s) {
    Run* run = (Run*)context;
    if (s->text < run->begin || s->text + s->count > run->end || !s->count)
        std::abort();
    if (++run->snippets > 1000000)
        std::abort();  // a layout that no longer moves on
    if (s->hidden) {
        s->placed = s->count;
        return;
    }
    const float room = s->area.x1 - s->area.x0 - s->flowX;
    u32 fits = room > 0 ? (u32)std::fmin(room / ADVANCE, 4e9f) : 0;
    u32 n = 0;
    while (n < s->count && n < fits) {
        if (s->text[n++] == u'\n')
            break;
    }
    s->placed = n;
    const float x = s->area.x0 + s->flowX;
    s->bounds = float4{x, s->area.y1 - s->lineHeight, x + ADVANCE * (float)n, s->area.y1};
}

void PlaceImage(void*, const CtlTextMl::ImagePlacement* p) {
    if (!(p->size.x > 0 && p->size.y > 0 && p->artSize.x > 0 && p->artSize.y > 0 && p->viewSize.x > 0 &&
          p->viewSize.y > 0))
        std::abort();
}

u32 NoFiles(u32) {
    return 0;
}

}  // namespace

// Input: a flags byte (bit 0: the text is UTF-16LE, else one character a byte; bit 1: hide anchors),
// then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_once = [] {
        LogSinkRegister([](u32, const char16_t*) {});  // the markup reports are not findings
        CtlTextMlSetFileExistsForTest(NoFiles);
        return true;
    }();
    (void)s_once;
    if (!size)
        return 0;
    const u8 flags = data[0];
    ++data, --size;
    std::vector<char16_t> text;
    if (flags & 1) {
        text.resize(size / 2);
        if (!text.empty())
            std::memcpy(text.data(), data, text.size() * 2);
    } else {
        text.assign(data, data + size);
    }
    text.push_back(0);
    const CtlTextMl::Style style = CtlTextMl::DefaultStyle();

    // The tag reader alone.
    {
        CtlTextMl::Parser parser(style);
        const char16_t* c = text.data();
        const char16_t* end = text.data() + text.size() - 1;
        while (*c) {
            if (*c != u'<') {
                ++c;
                continue;
            }
            CtlTextMl::TagParams params;
            const char16_t* before = c;
            parser.Tag(&c, &params);
            if (c <= before || c > end || parser.Depth() > 1024)
                std::abort();
        }
    }

    // The layout, bounded and unlimited.
    const HGrMaterial images[2] = {nullptr, nullptr};
    for (const bool unlimited : {false, true}) {
        Run run{text.data(), text.data() + text.size() - 1};
        float4 bounds{0, 0, 0, 0};
        const CtlTextMl::MarkupArgs args{&style,
                                         16,
                                         float4{0, 0, 300, 200},
                                         unlimited,
                                         &bounds,
                                         text.data(),
                                         images,
                                         2,
                                         PlaceImage,
                                         PlaceSnippet,
                                         &run,
                                         (flags & 2) ? CTL_TEXTML_STYLE_HIDE_ANCHORS : 0u};
        CtlTextMl::Markup(args);
    }
    return 0;
}
