// The layout of marked-up text: the pen, line advances, indents, list bullets, images and the
// areas beside floating images. The passes differ only in their callbacks.
#include "Engine/Controls/CtlTextMlPriv.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <algorithm>

namespace {

// Lays out marked-up text in one pass from top to bottom, with y falling as the pen goes down. Run
// splits the text at each '<': plain runs go to Text, tags go through the parser, whose current
// style then sets the indent and line height. Text offers the remaining characters to the snippet
// callback, which reports how many it placed, and wraps until they are used up or the rectangle is
// full. Images either stand centred on their own or join the floats, from which Area derives the
// width left for each new line. Markup builds a fresh Layout for each call, so the file-lookup
// override below is the one state shared between calls.
u32 (*s_fileExists)(u32 fileId) = nullptr;

// Zero and ids above FILE_ID_MAX are refused before either lookup, so a test override never sees
// them.
bool ArchiveHas(u32 fileId) {
    if (!fileId || fileId > FILE_ID_MAX)
        return false;
    if (s_fileExists)
        return s_fileExists(fileId) != 0;
    return FileExists(nullptr, fileId, 0) != 0;
}

// An image that text flows beside. It narrows the lines until the pen reaches its bottom, when
// Area drops it.
struct Float {
    u32   side;  // CTL_TEXTML_HALIGN_LEFT or _RIGHT
    float edge;  // the area's edge beside the image
    float bottom;
};

class Layout {
public:
    Layout(const CtlTextMl::MarkupArgs& args)
        : a(args), parser(*args.defaultStyle) {}
    ~Layout() { floats.Free(); }
    void Run();

private:
    // Held by reference, so the arguments must outlive the layout. Markup keeps both within one
    // call.
    const CtlTextMl::MarkupArgs& a;
    CtlTextMl::Parser parser;
    TArray<Float> floats{8};
    float baseLeft = 0, baseRight = 0;  // the rectangle with the indent
    float left = 0, right = 0;          // the area of the current line
    float penX = 0, penY = 0;           // pen: x and the top of the current line
    float lineHeight = 0, lineMax = 0;  // the style's line height, the current line's tallest
    float indentStep = 0;
    u32   indent = 0;
    bool  stopped = false;
    float4 bounds{0, 0, 0, 0};
    bool   hasBounds = false;

    // A negative textStyle means the frame's own style, whose height the caller passes in the
    // arguments.
    float LineHeightOf(const CtlTextMl::Style& s) const {
        return s.textStyle >= 0 ? FrameGetTextStyleHeight((u32)s.textStyle) : a.lineHeight;
    }
    // The first rectangle replaces the zero bounds instead of joining them, since a union with
    // zeros would wrongly pull the origin into the result.
    void Add(const float4& r) {
        if (!hasBounds) {
            bounds = r;
            hasBounds = true;
            return;
        }
        bounds.x0 = std::min(bounds.x0, r.x0), bounds.y0 = std::min(bounds.y0, r.y0);
        bounds.x1 = std::max(bounds.x1, r.x1), bounds.y1 = std::max(bounds.y1, r.y1);
    }
    // Recomputes the current line's left and right from the indent and the images still beside it.
    // It must run after every change to penY, baseLeft or floats. The loop runs backwards so that
    // deleting an entry does not shift those still to be visited.
    void Area() {
        // Floating images end once the pen passes their bottom.
        for (u32 i = floats.Count(); i-- > 0;)
            if (penY <= floats[i].bottom)
                floats.DeleteOrdered(i);
        left = baseLeft, right = baseRight;
        // With several images on one side the innermost edge wins: left images ending at 40 and 64
        // start the line at 64.
        for (const Float& f : floats) {
            if (f.side == CTL_TEXTML_HALIGN_LEFT)
                left = std::max(left, f.edge);
            else
                right = std::min(right, f.edge);
        }
    }
    bool AtLineStart() const { return penX <= left; }
    void NewLine(float advance) {
        // The pen moves first because Area judges the floats by penY, and penX comes last because
        // it needs the new left edge.
        penY -= advance;
        lineMax = lineHeight;
        Area();
        penX = left;
    }
    // A line advances by its tallest style plus 2 units, so one large word pushes the whole next
    // line down.
    void NextLine() { NewLine(std::max(lineMax, lineHeight) + 2); }
    void StyleChanged() {
        const CtlTextMl::Style& s = parser.Current();
        if (s.indentCount != indent) {
            // Both counts become floats before the subtraction, so closing an indent gives a
            // negative shift instead of an unsigned wrap. With a frame line height of 16 the step
            // is 48, and one more level moves the left edge from 0 to 48.
            const float shift = indentStep * ((float)s.indentCount - (float)indent);
            indent = s.indentCount;
            baseLeft += shift;
            penX += shift;
            Area();
            // Beside a left image the area may begin further right than the shifted pen.
            penX = std::max(penX, left);
        }
        const float h = LineHeightOf(s);
        if (h != lineHeight) {
            lineHeight = h;
            // The line keeps the tallest height seen so far, so returning to a smaller style in
            // mid-line does not shrink its advance.
            lineMax = std::max(lineMax, h);
        }
    }
    void Text(const char16_t* text, u32 count);
    void Image(const CtlTextMl::TagParams& p, const char16_t* context);
    void Bullet(const CtlTextMl::TagParams& p);
};

void Layout::Text(const char16_t* text, u32 count) {
    while (count && !stopped) {
        // The half unit absorbs rounding: with y0 at 0, a line height of 16 and the pen at 15.6,
        // the line ends at -0.4 and is still laid out.
        if (!a.unlimited && penY - lineHeight < a.rect.y0 - 0.5f) {
            stopped = true;  // below the last line that fits
            return;
        }
        const CtlTextMl::Style& style = parser.Current();
        // Hidden anchor text still goes through the callback and uses up its characters, but it
        // moves neither the pen nor the bounds.
        const bool hidden = style.insideAnchor && (a.controlStyle & CTL_TEXTML_STYLE_HIDE_ANCHORS);
        CtlTextMl::Snippet snippet{&style, text, count, float4{left, a.rect.y0, right, penY}, penX - left,
                                   lineHeight, 0, float4{0, 0, 0, 0}, hidden};
        a.snippet(a.context, &snippet);
        // Clamped so that a callback reporting too many characters cannot make count wrap below
        // zero.
        const u32 placed = std::min(snippet.placed, count);
        if (placed && !hidden) {
            Add(snippet.bounds);
            lineMax = std::max(lineMax, lineHeight);
            penX = std::max(penX, snippet.bounds.x1);
        }
        text += placed;
        count -= placed;
        const bool feed = placed && text[-1] == u'\n';
        // The run ended within the line. The pen stays where it is, so text after the next tag
        // continues on the same line.
        if (!count && !feed)
            return;
        // Nothing placed at a line start means a fresh line would not help. When the pen is
        // further along, the code falls through to NextLine and tries again with the full width.
        if (!placed && AtLineStart()) {
            if (!floats.Count()) {
                stopped = true;  // not a single character fits
                return;
            }
            // Nothing fits beside the floating images: below them.
            float lowest = penY;
            for (const Float& f : floats)
                lowest = std::min(lowest, f.bottom);
            // The floats are cleared here, so the next failure at a line start stops the layout
            // and the loop is sure to end.
            penY = lowest;
            floats.Clear();
            Area();
            penX = left;
            continue;
        }
        NextLine();
        if (count && penY - lineHeight < a.rect.y0 && !a.unlimited) {
            stopped = true;
            return;
        }
    }
}

void Layout::Bullet(const CtlTextMl::TagParams& p) {
    const CtlTextMlBullet& bullet = CtlTextMlGetBullet();
    // A pass without an image callback skips the bullet altogether, so its bounds leave the bullet
    // out.
    if (!a.image || !bullet.material)
        return;
    const float2 size = p.Has(CTL_TEXTML_PARAM_SIZE) ? p.size : bullet.viewSize;
    // The bullet ends half a line height left of the coming indent. With line height 16, step 48,
    // the pen at 0, a bullet 8 wide and no offset, x is 32 and the bullet ends at 40, 8 short of
    // the text at 48.
    const float x = penX + indentStep - size.x - 0.5f * lineHeight + bullet.offset.x;
    const float y = penY - size.y + bullet.offset.y;
    // The placement gets a duplicate handle, so closing it after the callback leaves the shared
    // bullet's material open.
    CtlTextMl::ImagePlacement placement{(HGrMaterial)HandleDuplicate(bullet.material), float2{x, y}, size, bullet.artSize,
                                        bullet.viewPos, bullet.viewSize, false, 0};
    a.image(a.context, &placement);
    HandleCloseSafe(placement.material);
    Add(float4{x, y, x + size.x, y + size.y});
}

void Layout::Image(const CtlTextMl::TagParams& p, const char16_t* context) {
    const CtlTextMlContext quoted = CtlTextMlQuote(context);
    if (p.Has(CTL_TEXTML_PARAM_VIEW_SIZE) && !p.Has(CTL_TEXTML_PARAM_ART_SIZE))
        CtlTextMlReport("CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
                        "specifying the artwork size. Context: \"%s\".",
                        quoted.text);
    if (p.Has(CTL_TEXTML_PARAM_VALUE) && p.Has(CTL_TEXTML_PARAM_FILE_ID))
        CtlTextMlReport("CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and "
                        "a file ID. Only one will be used. Context: \"%s\".",
                        quoted.text);
    HGrMaterial material = nullptr;
    // The index takes precedence when a file ID is given too.
    if (p.Has(CTL_TEXTML_PARAM_VALUE)) {
        if (p.value >= a.imageCount) {
            CtlTextMlReport("CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                            "filenames have been specified (max image index = %u). Context: \"%s\".",
                            p.value, a.imageCount, a.imageCount ? a.imageCount - 1 : 0, quoted.text);
            return;
        }
        // A null entry is no error: the image keeps its room and the callback gets a null
        // material.
        if (a.images[p.value])
            material = (HGrMaterial)HandleDuplicate(a.images[p.value]);
    } else if (p.Has(CTL_TEXTML_PARAM_FILE_ID)) {
        if (!ArchiveHas(p.fileId)) {
            CtlTextMlReport("CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist "
                            "in this client's archive. Context: \"%s\".",
                            p.fileId, quoted.text);
            return;
        }
        // Passes without an image callback check that the file exists but do not load it, so they
        // reserve the same room at less cost.
        if (a.image) {
            char16_t path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(p.fileId, path);
            material = CtlTextMlMaterialFromFile(path, 410);
        }
    } else {
        CtlTextMlReport("CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
                        "specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                        quoted.text);
        return;
    }
    // From here on the function owns the material, and every way out must call this. The returns
    // above leave before a handle is held.
    auto drop = [&]() { HandleCloseSafe(material); };
    if (!p.Has(CTL_TEXTML_PARAM_SIZE)) {
        CtlTextMlReport("CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                        "Example: \"size=(32,32)\" Context: \"%s\".",
                        quoted.text);
        drop();
        return;
    }
    const float2 size = p.size;
    // Artwork and view size fall back to the placement size, so a plain "size=(32,32)" shows a 32
    // by 32 view from the artwork's corner at 0,0.
    const float2 artSize = p.Has(CTL_TEXTML_PARAM_ART_SIZE) ? p.artSize : size;
    const float2 viewPos = p.Has(CTL_TEXTML_PARAM_VIEW_POS) ? p.viewPos : float2{0, 0};
    const float2 viewSize = p.Has(CTL_TEXTML_PARAM_VIEW_SIZE) ? p.viewSize : size;
    const u32 halign = p.Has(CTL_TEXTML_PARAM_HALIGN) ? p.halign : CTL_TEXTML_HALIGN_LEFT;
    if (size.x <= 0 || size.y <= 0 || artSize.x <= 0 || artSize.y <= 0 || viewSize.x <= 0 || viewSize.y <= 0) {
        CtlTextMlReport("CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. "
                        "Context: \"%s\".",
                        quoted.text);
        drop();
        return;
    }
    // An image hangs from the top of a line, so a line already begun is ended first.
    if (!AtLineStart())
        NextLine();
    float x = left;
    if (halign == CTL_TEXTML_HALIGN_CENTER)
        x = 0.5f * (left + right - size.x);
    else if (halign == CTL_TEXTML_HALIGN_RIGHT)
        x = right - size.x;
    const float top = penY;
    const float4 r{x, top - size.y, x + size.x, top};
    if (a.image) {
        CtlTextMl::ImagePlacement placement{material, float2{x, top - size.y}, size, artSize, viewPos, viewSize,
                                            parser.Current().insideAnchor != 0, parser.Current().anchorValue};
        a.image(a.context, &placement);
    }
    drop();
    Add(r);
    // A centred image does not float: the pen goes straight to its bottom and no text stands
    // beside it.
    if (halign == CTL_TEXTML_HALIGN_CENTER) {
        penY = r.y0;
        lineMax = lineHeight;
        Area();
        penX = left;
        return;
    }
    // The edge is the side facing the text: the right side of a left image, the left side of a
    // right one.
    floats.Add(Float{halign == CTL_TEXTML_HALIGN_RIGHT ? CTL_TEXTML_HALIGN_RIGHT : CTL_TEXTML_HALIGN_LEFT,
                     halign == CTL_TEXTML_HALIGN_RIGHT ? r.x0 : r.x1, r.y0});
    // With the pen at the image's bottom, the Area call below drops the float just added, so the
    // following text starts under the image.
    if (p.consumeV) {
        penY = r.y0;
        lineMax = lineHeight;
    }
    Area();
    penX = left;
}

void Layout::Run() {
    baseLeft = a.rect.x0, baseRight = a.rect.x1;
    penY = a.rect.y1;
    lineHeight = lineMax = LineHeightOf(parser.Current());
    // Taken from the frame's line height, not the current style's, so indents stay equal whatever
    // font spans are open.
    indentStep = 3 * a.lineHeight;
    Area();
    penX = left;
    const char16_t* c = a.text;
    while (*c && !stopped) {
        if (*c != u'<') {
            const char16_t* start = c;
            while (*c && *c != u'<')
                ++c;
            Text(start, (u32)(c - start));
            continue;
        }
        const char16_t* tagStart = c;
        // Left unset here. Parser::Tag fills it for a valid tag only, so the check for
        // CTL_TEXTML_TAG_NONE must come before any use.
        CtlTextMl::TagParams params;
        const u32 code = parser.Tag(&c, &params);
        if (code == CTL_TEXTML_TAG_NONE)
            continue;
        // The parser has already pushed the item, but baseLeft and penX move only in StyleChanged,
        // so Bullet still sees the outer indent.
        if ((code & 0xFFFF) == CTL_TEXTML_TAG_LI && (code & CTL_TEXTML_TAG_OPEN)) {
            // The bullet sits left of the item's indented text: placed before the indent moves.
            NextLine();
            Bullet(params);
            StyleChanged();
            continue;
        }
        if (code & (CTL_TEXTML_TAG_OPEN | CTL_TEXTML_TAG_CLOSE)) {
            StyleChanged();
            continue;
        }
        switch (code) {
        case CTL_TEXTML_TAG_BR: NextLine(); break;
        // With a tallest height of 16, br advances 18, brx 27 before snapping, and p 36.
        case CTL_TEXTML_TAG_BRX: NewLine(FrameSnapToUiScale(1.5f * (std::max(lineMax, lineHeight) + 2))); break;
        case CTL_TEXTML_TAG_P: NewLine(2 * (std::max(lineMax, lineHeight) + 2)); break;
        case CTL_TEXTML_TAG_IMG: Image(params, tagStart); break;
        case CTL_TEXTML_TAG_QUOTE: {
            u32 n = 0;
            // Quoted characters bypass the parser. After "<quote=3>" the text "<b>" is shown as it
            // stands, and without a value everything to the end of the text is quoted. The
            // terminator ends the count even when the value is larger.
            while (c[n] && (!params.Has(CTL_TEXTML_PARAM_VALUE) || n < params.value))
                ++n;
            Text(c, n);
            c += n;
            break;
        }
        default: break;
        }
    }
    // When nothing was placed, the result is an empty rectangle at the top left corner, not zeros.
    if (a.boundsOut)
        *a.boundsOut = hasBounds ? bounds : float4{a.rect.x0, a.rect.y1, a.rect.x0, a.rect.y1};
}

}  // namespace

void CtlTextMl::Markup(const MarkupArgs& args) {
    // The image callback is not required: passes that only measure or collect text may leave it
    // null.
    ASSERT_MSG(args.text && args.snippet && args.defaultStyle, "text");
    Layout layout(args);
    layout.Run();
}

// The override is global and stays in force until it is set to null again, which restores the
// lookup by FileExists.
void CtlTextMlSetFileExistsForTest(u32 (*proc)(u32 fileId)) {
    s_fileExists = proc;
}
