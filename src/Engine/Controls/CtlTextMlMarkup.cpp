// The markup language of decoded texts: tags, parameters, value forms, named colours, the
// open-span stack and the current style, and the reports of malformed markup.
#include "Engine/Controls/CtlTextMl.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TokenTable.h"
#include "Engine/Frame/FrameText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Reads the tags of decoded texts and turns the open ones into a text style. Parser::Tag matches a
// tag name at a '<', hands the rest to ConvertParamSeries, which reads each value with the
// converters, and then pushes or removes a span. After every change ApplyStyle rebuilds the
// current style from the default and the spans still open. Failures travel up as null cursors: the
// converter or its caller reports them, and reading resumes further on in the text. The name
// tables are built on first use and shared by all parsers.
constexpr u32 MARKUP_NAME_MAX = 79;      // '@' and '$' names
// Bounds both memory and time: each span keeps a full TagParams, including its 128 text
// characters, and ApplyStyle walks the whole stack after each change.
constexpr u32 SPANS_MAX = 1024;   // open spans of one text

// Codes 9 to 13 run from tab to carriage return, so a tag may span several lines.
bool IsBlank(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

// Accepts both letter cases. On failure the digit is left untouched.
bool Hex(char16_t c, u32* digit) {
    if (c >= '0' && c <= '9')
        *digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        *digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        *digit = c - 'A' + 10;
    else
        return false;
    return true;
}

// Names include their '<' or '</', so a single match tells an opener from a closer. They leave out
// the '>' because parameters may follow: in "<img=3 size=(32,32)>" the series reader starts at
// "=3". Codes with bit 31 set pass through the table as negative numbers, and Parser::Tag casts
// them back.
const CTokenTable& TagTable() {
    static const CTokenTable table = [] {
        using namespace CtlTextMl;
        static const CTokenTable::Entry entries[] = {
            {u"<brx", CTL_TEXTML_TAG_BRX},
            {u"<br", CTL_TEXTML_TAG_BR},
            {u"<img", CTL_TEXTML_TAG_IMG},
            {u"<p", CTL_TEXTML_TAG_P},
            {u"<quote", CTL_TEXTML_TAG_QUOTE},
            {u"<a", (s32)(CTL_TEXTML_TAG_A | CTL_TEXTML_TAG_OPEN)},
            {u"</a", (s32)(CTL_TEXTML_TAG_A | CTL_TEXTML_TAG_CLOSE)},
            {u"<b", (s32)(CTL_TEXTML_TAG_B | CTL_TEXTML_TAG_OPEN)},
            {u"</b", (s32)(CTL_TEXTML_TAG_B | CTL_TEXTML_TAG_CLOSE)},
            {u"<c", (s32)(CTL_TEXTML_TAG_C | CTL_TEXTML_TAG_OPEN)},
            {u"</c", (s32)(CTL_TEXTML_TAG_C | CTL_TEXTML_TAG_CLOSE)},
            {u"<font", (s32)(CTL_TEXTML_TAG_FONT | CTL_TEXTML_TAG_OPEN)},
            {u"</font", (s32)(CTL_TEXTML_TAG_FONT | CTL_TEXTML_TAG_CLOSE)},
            {u"<indent", (s32)(CTL_TEXTML_TAG_INDENT | CTL_TEXTML_TAG_OPEN)},
            {u"</indent", (s32)(CTL_TEXTML_TAG_INDENT | CTL_TEXTML_TAG_CLOSE)},
            {u"<li", (s32)(CTL_TEXTML_TAG_LI | CTL_TEXTML_TAG_OPEN)},
            {u"</li", (s32)(CTL_TEXTML_TAG_LI | CTL_TEXTML_TAG_CLOSE)},
            {u"<u", (s32)(CTL_TEXTML_TAG_U | CTL_TEXTML_TAG_OPEN)},
            {u"</u", (s32)(CTL_TEXTML_TAG_U | CTL_TEXTML_TAG_CLOSE)},
            {u"<s", (s32)(CTL_TEXTML_TAG_S | CTL_TEXTML_TAG_OPEN)},
            {u"</s", (s32)(CTL_TEXTML_TAG_S | CTL_TEXTML_TAG_CLOSE)},
        };
        CTokenTable t;
        t.Build(ARRAY_COUNT(entries), entries);
        return t;
    }();
    return table;
}

// The names include their '=', so a blank between name and '=' is not accepted. The bare "=" entry
// is the tag's own value, as in "<c=#FF0000>".
const CTokenTable& ParamTable() {
    static const CTokenTable table = [] {
        static const CTokenTable::Entry entries[] = {
            {u"halign=", CTL_TEXTML_PARAM_HALIGN},       {u"artSize=", CTL_TEXTML_PARAM_ART_SIZE},
            {u"consumeV=", CTL_TEXTML_PARAM_CONSUME_V},  {u"fileId=", CTL_TEXTML_PARAM_FILE_ID},
            {u"color=", CTL_TEXTML_PARAM_COLOR},         {u"size=", CTL_TEXTML_PARAM_SIZE},
            {u"hoverColor=", CTL_TEXTML_PARAM_HOVER_COLOR}, {u"textFlow=", CTL_TEXTML_PARAM_TEXT_FLOW},
            {u"viewPos=", CTL_TEXTML_PARAM_VIEW_POS},    {u"viewSize=", CTL_TEXTML_PARAM_VIEW_SIZE},
            {u"=", CTL_TEXTML_PARAM_VALUE},              {u"text=", CTL_TEXTML_PARAM_TEXT},
        };
        CTokenTable t;
        t.Build(ARRAY_COUNT(entries), entries);
        return t;
    }();
    return table;
}

const CTokenTable& AlignTable() {
    static const CTokenTable table = [] {
        static const CTokenTable::Entry entries[] = {
            {u"center", CTL_TEXTML_HALIGN_CENTER}, {u"left", CTL_TEXTML_HALIGN_LEFT}, {u"right", CTL_TEXTML_HALIGN_RIGHT}};
        CTokenTable t;
        t.Build(ARRAY_COUNT(entries), entries);
        return t;
    }();
    return table;
}

struct NamedColor {
    const char16_t* name;
    u32             argb;
};
// Reached by the '@' form, as in "<c=@Warning>". Every entry is opaque ARGB, and names must stay
// within MARKUP_NAME_MAX characters to be found.
const NamedColor COLORS[] = {
    {u"CinName", 0xFFFFD373},      {u"ItemBonus", 0xFFA0F5F8},   {u"ItemCommon", 0xFFFFFFFF},
    {u"ItemAssign", 0xFF6CC16D},   {u"ItemEnhance", 0xFFA0F5F8}, {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemUncommon", 0xFFB38AEC}, {u"ItemRestrict", 0xFFF67D4D}, {u"ItemRare", 0xFFFFD24F},
    {u"ItemSell", 0xFFFFFF00},     {u"ItemUnique", 0xFF00FF00},  {u"Label", 0xFFFFEAB8},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"Quest", 0xFF00FF00},      {u"ItemDull", 0xFFA0A0A0},
    {u"SkillDull", 0xFFA0A0A0},    {u"ItemBasic", 0xFFFFFFFF},   {u"Warning", 0xFFED0002},
};

const CTokenTable& ColorTable() {
    static const CTokenTable table = [] {
        static CTokenTable::Entry entries[ARRAY_COUNT(COLORS)];
        // The table yields an index into COLORS, not the colour itself, so entries can be added or
        // reordered there without touching this code.
        for (u32 i = 0; i < ARRAY_COUNT(COLORS); ++i)
            entries[i] = {COLORS[i].name, (s32)i};
        CTokenTable t;
        t.Build(ARRAY_COUNT(entries), entries);
        return t;
    }();
    return table;
}

// Finds the end of a name and also the place to resume after a bad parameter. It stops at the '>'
// or the terminator without passing it, so callers can still see that the tag ends.
const char16_t* SkipToBlankOrClose(const char16_t* c) {
    while (*c && *c != '>' && !IsBlank(*c))
        ++c;
    return c;
}

}  // namespace

// ---- Reports -------------------------------------------------------------------------------------------------
CtlTextMlContext CtlTextMlQuote(const char16_t* context) {
    // Returned by value. A caller that uses .text of the temporary directly in a report call is
    // fine, but a pointer kept beyond that statement would dangle.
    CtlTextMlContext out{};
    if (!context)
        return out;
    u32 length = 0;
    // At most 300 UTF-16 units are taken. Each needs at most 3 bytes of UTF-8, so 900 bytes and
    // the terminator fit the 904 of the result.
    while (context[length] && length < 300) {
        // The length grows before the test, so the closing '>' is part of the quote.
        if (context[length++] == '>')
            break;
    }
    char16_t cut[304];
    std::memcpy(cut, context, length * sizeof(char16_t));
    cut[length] = 0;
    StrUtf8Encode(out.text, cut, sizeof(out.text));
    return out;
}

void CtlTextMlReport(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and still terminated.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The finished message goes through "%s" because it quotes game text, in which a percent sign
    // would otherwise be taken as a format.
    LogMsg(LOG_ERROR, "%s", buffer);
}

// ---- Values --------------------------------------------------------------------------------------------------
namespace CtlTextMl {

// The first character selects the form. Only the '#' form reports its own failure; the others
// return null silently and leave the report to the caller, which knows the parameter. The value is
// 0xFFFFFFFF until a form succeeds.
const char16_t* ConvertParamUnsigned(const char16_t* cursor, u32* value, bool warnSeparators) {
    const char16_t* c = cursor;
    *value = 0xFFFFFFFF;
    if (*c == '#') {
        u32 rgb = 0, digit = 0;
        // The terminator is not a hex digit, so a short number ends the loop before anything
        // behind the text is read. "#32F00d" gives 0xFF32F00D: the alpha is fixed at opaque.
        for (u32 i = 1; i <= 6; ++i) {
            if (!Hex(c[i], &digit)) {
                CtlTextMlReport("CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                                "should be a set of six hex digits. Both upper and lower case letters are accepted. "
                                "Example of a correct number: \"#32F00d\". Context: \"%s\".",
                                CtlTextMlQuote(cursor).text);
                return nullptr;
            }
            rgb = rgb << 4 | digit;
        }
        *value = 0xFF000000 | rgb;
        return c + 7;
    }
    if (*c == '@' || *c == '$') {
        const char16_t* name = c + 1;
        const char16_t* end = SkipToBlankOrClose(name);
        const u32 length = (u32)(end - name);
        // Must precede the copy, whose buffer holds MARKUP_NAME_MAX characters and the terminator.
        if (!length || length > MARKUP_NAME_MAX)
            return nullptr;
        char16_t copy[MARKUP_NAME_MAX + 1];
        std::memcpy(copy, name, length * sizeof(char16_t));
        copy[length] = 0;
        if (*c == '@') {
            s32 index = -1;
            if (!ColorTable().Lookup(copy, &index))
                return nullptr;
            *value = COLORS[index].argb;
        } else {
            // The '$' form yields the index of a text style, which a font tag later stores as the
            // style's textStyle.
            const int style = TextStyleFind(copy);
            if (style < 0)
                return nullptr;
            *value = (u32)style;
        }
        return end;
    }
    if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) {
        u32 v = 0, digit = 0, n = 0;
        c += 2;
        // Eight digits fill the 32 bits, so the shift cannot lose any. Unlike '#', this form sets
        // the alpha too: "0x80FFFFFF" is half transparent white.
        while (n < 8 && Hex(*c, &digit)) {
            v = v << 4 | digit;
            ++c, ++n;
        }
        if (!n)
            return nullptr;
        *value = v;
        return c;
    }
    if (*c < '0' || *c > '9')
        return nullptr;
    u64 v = 0;
    while (*c >= '0' && *c <= '9') {
        // Computed in 64 bits and clamped at every digit, so the product cannot overflow however
        // long the number is: 4294967296 becomes 4294967295.
        v = std::min<u64>(v * 10 + (u64)(*c - '0'), 0xFFFFFFFF);
        ++c;
        // In "1,234" the value becomes 1 and the cursor stays on the comma, so the series reader
        // then meets ",234" as an unknown parameter name. Coordinates pass false because there the
        // comma separates the dimensions.
        if (warnSeparators && (*c == ',' || *c == '.') && c[1] >= '0' && c[1] <= '9') {
            CtlTextMlReport("CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside "
                            "of text for an unsigned integer. If this is because of a numerical substitution being made "
                            "during text decoding, please use \"[nosep]\" to remove these digit serperators. Context: "
                            "\"%s\".",
                            CtlTextMlQuote(cursor).text);
            break;
        }
    }
    *value = (u32)v;
    return c;
}

// Blanks are allowed around each number, and every number goes through ConvertParamUnsigned, so a
// minus sign is an error. A fraction is one too: "(1.5, 2)" reads 1 and then finds a point where
// the comma should be.
const char16_t* ConvertParamCoordinateFloat(const char16_t* cursor, u32 dimensionCount, float* out) {
    for (u32 i = 0; i < dimensionCount; ++i)
        out[i] = 0;
    // Clears the dimensions already read, so a caller never sees half a coordinate.
    auto fail = [&]() -> const char16_t* {
        for (u32 i = 0; i < dimensionCount; ++i)
            out[i] = 0;
        return nullptr;
    };
    const char16_t* c = cursor;
    if (*c != '(') {
        CtlTextMlReport("CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
                        "Example: \"(200, 100)\" Context: \"%s\".",
                        CtlTextMlQuote(cursor).text);
        return fail();
    }
    ++c;
    u32 parsed = 0;
    for (u32 i = 0; i < dimensionCount; ++i) {
        while (IsBlank(*c))
            ++c;
        // Every dimension after the first needs a comma before it. The two reports tell a list
        // that ended early from a wrong separator.
        if (i) {
            if (*c == ',') {
                ++c;
                while (IsBlank(*c))
                    ++c;
            } else if (*c == ')' || *c == '>' || !*c) {
                CtlTextMlReport("CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                                "dimension(s) could be parsed out. Context: \"%s\".",
                                dimensionCount, parsed, CtlTextMlQuote(cursor).text);
                return fail();
            } else {
                CtlTextMlReport("CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but "
                                "could not be found. Context: \"%s\".",
                                CtlTextMlQuote(cursor).text);
                return fail();
            }
        }
        u32 v = 0;
        const char16_t* next = ConvertParamUnsigned(c, &v, false);
        if (!next) {
            CtlTextMlReport("CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                            "dimension(s) could be parsed out. Context: \"%s\".",
                            dimensionCount, parsed, CtlTextMlQuote(cursor).text);
            return fail();
        }
        // Whole numbers up to 16777216 are exact as floats; larger ones may be rounded.
        out[i] = (float)v;
        ++parsed;
        c = next;
    }
    while (IsBlank(*c))
        ++c;
    if (*c == ')')
        return c + 1;
    // A missing ')' is accepted at the end of the tag. The cursor stays on the '>' or the
    // terminator, so the caller sees the tag end there.
    if (*c == '>' || !*c)
        return c;
    CtlTextMlReport("CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the coordinate's end "
                    "was not found after %u dimensions were parsed out. Context: \"%s\".",
                    dimensionCount, parsed, CtlTextMlQuote(cursor).text);
    return fail();
}

// Reads parameters in any order until the tag ends. One bad parameter is reported and passed over
// while the others still take effect, so the function has no failure result.
const char16_t* ConvertParamSeries(const char16_t* cursor, TagParams* paramSeries) {
    ASSERT_MSG(paramSeries, "paramSeries");
    // Clears the specified bits as well, so values from an earlier tag cannot leak into this one.
    std::memset(paramSeries, 0, sizeof(*paramSeries));
    const char16_t* c = cursor;
    for (;;) {
        while (IsBlank(*c))
            ++c;
        if (!*c || *c == '>')
            return c;
        const char16_t* start = c;
        s32 param = -1;
        if (!ParamTable().Match(&c, &param)) {
            CtlTextMlReport("CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
                            CtlTextMlQuote(start).text);
            // The character here is neither blank nor '>', so the skip moves on by at least one
            // and the loop cannot stall.
            c = SkipToBlankOrClose(c);
            continue;
        }
        // The first occurrence wins.
        if (paramSeries->Has((u32)param)) {
            CtlTextMlReport("CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                            "Context: \"%s\".",
                            CtlTextMlQuote(start).text);
            continue;
        }
        const char16_t* next = nullptr;
        const char* failure = nullptr;
        switch (param) {
        case CTL_TEXTML_PARAM_HALIGN: {
            s32 align = -1;
            // Matched through a second cursor, so that c still marks the start of the value if the
            // name is unknown.
            next = c;
            if (AlignTable().Match(&next, &align))
                paramSeries->halign = (u32)align;
            else
                next = nullptr;
            failure = "CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".";
            break;
        }
        case CTL_TEXTML_PARAM_COLOR:
        case CTL_TEXTML_PARAM_HOVER_COLOR:
            next = ConvertParamUnsigned(c, param == CTL_TEXTML_PARAM_COLOR ? &paramSeries->color : &paramSeries->hoverColor,
                                        true);
            failure = "CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".";
            break;
        case CTL_TEXTML_PARAM_ART_SIZE:
        case CTL_TEXTML_PARAM_SIZE:
        case CTL_TEXTML_PARAM_VIEW_POS:
        case CTL_TEXTML_PARAM_VIEW_SIZE: {
            float2* out = param == CTL_TEXTML_PARAM_ART_SIZE ? &paramSeries->artSize
                          : param == CTL_TEXTML_PARAM_SIZE   ? &paramSeries->size
                          : param == CTL_TEXTML_PARAM_VIEW_POS ? &paramSeries->viewPos
                                                               : &paramSeries->viewSize;
            float xy[2];
            next = ConvertParamCoordinateFloat(c, 2, xy);
            *out = {xy[0], xy[1]};
            failure = "CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%s\".";
            break;
        }
        case CTL_TEXTML_PARAM_TEXT: {
            u32 n = 0;
            next = c;
            // The text runs to the '>' and may contain blanks, so it has to be the last parameter:
            // in "text=abc color=#FF0000" the colour becomes part of the text. Beyond 127
            // characters the rest is read but dropped.
            while (*next && *next != '>') {
                if (n < CTL_TEXTML_TEXT_MAX - 1)
                    paramSeries->text[n++] = *next;
                ++next;
            }
            paramSeries->text[n] = 0;
            // Without a closing '>' the text is refused, although its characters have already been
            // copied.
            if (!*next)
                next = nullptr;
            failure = "CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".";
            break;
        }
        default: {
            u32* out = param == CTL_TEXTML_PARAM_CONSUME_V ? &paramSeries->consumeV
                       : param == CTL_TEXTML_PARAM_FILE_ID ? &paramSeries->fileId
                       : param == CTL_TEXTML_PARAM_TEXT_FLOW ? &paramSeries->textFlow
                                                             : &paramSeries->value;
            next = ConvertParamUnsigned(c, out, true);
            failure = "CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".";
            break;
        }
        }
        // Reading resumes at the next blank or the '>', so later parameters of the tag still
        // count.
        if (!next) {
            CtlTextMlReport(failure, CtlTextMlQuote(start).text);
            c = SkipToBlankOrClose(c);
            continue;
        }
        // Set on success only. A failed value may already have written its field, for example
        // 0xFFFFFFFF for a bad number, so the bit is the reliable sign that a parameter was given.
        paramSeries->specified |= 1u << (u32)param;
        c = next;
    }
}

// ---- Spans ---------------------------------------------------------------------------------------------------
Style DefaultStyle() {
    Style s{};
    s.anchorColor = 0xFF64BEEB;
    // The same bit that the u tag sets, so anchors are underlined without one.
    s.anchorFontFlags = 0x100;
    s.anchorHoverColor = 0xFF78D2FF;
    s.textStyle = -1;
    return s;
}

Parser::Parser(const Style& defaultStyle) : m_default(defaultStyle), m_current(defaultStyle) {}

Parser::~Parser() {
    m_stack.Free();
}

// Starts again from the default each time, because a closer can remove a span from the middle of
// the stack and its effect cannot simply be undone. Later spans override earlier ones, while font
// flags and indents add up.
void Parser::ApplyStyle() {
    Style s = m_default;
    for (const Span& span : m_stack) {
        const TagParams& p = span.params;
        switch (span.code & 0xFFFF) {
        case CTL_TEXTML_TAG_A:
            s.insideAnchor = 1;
            s.anchorValue = p.Has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFF;
            if (p.Has(CTL_TEXTML_PARAM_COLOR)) {
                s.anchorColor = p.color;
                // Without a hoverColor the hover colour is the anchor's own, brightened by 30 per
                // channel with its alpha kept. From 226 a channel goes to 255, since 226 + 30 no
                // longer fits a byte. "#64BEEB" gives 0xFF82DCFF: 64 becomes 82, BE becomes DC and
                // EB is capped at FF.
                u32 hover = p.color & 0xFF000000;
                for (u32 shift = 0; shift < 24; shift += 8) {
                    const u32 byte = (p.color >> shift) & 0xFF;
                    hover |= (byte >= 226 ? 255 : byte + 30) << shift;
                }
                s.anchorHoverColor = hover;
            }
            // Comes after the derived colour so that an explicit one replaces it.
            if (p.Has(CTL_TEXTML_PARAM_HOVER_COLOR))
                s.anchorHoverColor = p.hoverColor;
            // An anchor without text clears the field, so that it does not inherit the text of an
            // anchor around it.
            if (p.Has(CTL_TEXTML_PARAM_TEXT))
                std::memcpy(s.anchorText, p.text, sizeof(s.anchorText));
            else
                s.anchorText[0] = 0;
            break;
        case CTL_TEXTML_TAG_B: s.fontFlags |= 1; break;
        // Without a value the text turns opaque white; it does not go back to the frame's colour.
        case CTL_TEXTML_TAG_C: s.textColor = p.Has(CTL_TEXTML_PARAM_VALUE) ? p.value : 0xFFFFFFFF; break;
        // Without a value the frame's text style applies, even inside another font span.
        case CTL_TEXTML_TAG_FONT: s.textStyle = p.Has(CTL_TEXTML_PARAM_VALUE) ? (i32)p.value : -1; break;
        case CTL_TEXTML_TAG_U: s.fontFlags |= 0x100; break;
        case CTL_TEXTML_TAG_S: s.fontFlags |= 0x80; break;
        // Indent and list items end up here, each adding one level; no other kind of span is left
        // for this case.
        default: ++s.indentCount; break;
        }
    }
    m_current = s;
}

u32 Parser::Tag(const char16_t** cursor, TagParams* params) {
    const char16_t* start = *cursor;
    const char16_t* c = start;
    s32 token = -1;
    // On failure everything up to the next '>' is dropped, or the rest of the text if there is
    // none. A stray '<' in "a < b" therefore hides what follows it.
    if (!TagTable().Match(&c, &token)) {
        CtlTextMlReport("CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", CtlTextMlQuote(start).text);
        while (*c && *c != '>')
            ++c;
        if (*c == '>')
            ++c;
        *cursor = c;
        return CTL_TEXTML_TAG_NONE;
    }
    const u32 code = (u32)token;
    c = ConvertParamSeries(c, params);
    // ConvertParamSeries returns nowhere else. A tag cut off by the end of the text still takes
    // effect, and the cursor then stays on the terminator so the caller's loop ends.
    ASSERT_MSG(*c == '>' || !*c, "L'>' == *text");
    if (*c == '>')
        ++c;
    *cursor = c;
    if (code & CTL_TEXTML_TAG_CLOSE) {
        const u32 open = (code & 0xFFFF) | CTL_TEXTML_TAG_OPEN;
        // Searches from the newest span and removes only that one. In "<b><c=#FF0000>x</b>y</c>"
        // the y is no longer bold but still red. A closer without an opener changes nothing and is
        // not reported.
        for (u32 i = m_stack.Count(); i-- > 0;)
            if (m_stack[i].code == open) {
                m_stack.DeleteOrdered(i);
                ApplyStyle();
                break;
            }
    } else if (code & CTL_TEXTML_TAG_OPEN) {
        if (m_stack.Count() >= SPANS_MAX) {
            CtlTextMlReport("CtlTextMl::Markup() ERROR: More than %u open spans; the tag is ignored. Context: \"%s\".",
                            SPANS_MAX, CtlTextMlQuote(start).text);
            // The code keeps its open bit although nothing was pushed. The style stays as it was,
            // so a caller that compares styles sees no change.
            return code;
        }
        // The span copies the parameters, so the caller may reuse its TagParams for the next tag.
        m_stack.Add(Span{code, *params});
        ApplyStyle();
    }
    return code;
}

}  // namespace CtlTextMl

// ---- Literal parameters --------------------------------------------------------------------------------------
void CtlTextMlEscapeLiterals(const char16_t* codedString, TArray<char16_t>* out) {
    // In a coded string every word below 0x100 other than the four control words is a literal
    // character, so '<' and '>' can only stand in literal segments and literal parameters.
    out->Clear();
    // One word replaces one word, so the length and the place of every control word stay the same
    // and the copy decodes just like the original.
    for (const char16_t* p = codedString; *p; ++p)
        out->Add(*p == u'<' ? u'\u2039' : *p == u'>' ? u'\u203A' : *p);
    // The loop stops before the terminator, so it is added here. Even an empty string thus gives a
    // valid one, with a count of 1.
    out->Add(0);
}
