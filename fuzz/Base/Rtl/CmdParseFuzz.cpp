// Command lines of arbitrary text: the parser reports through its callbacks and never asserts
// or reads outside the text. Response files are left out (the text's '@' becomes '#'), since
// they would read whatever file a random path names.
#include "Base/Rtl/CmdParse.h"

#include "CmdFuzzKit.h"

#include <vector>

namespace {

const CmdDef s_defs[] = {
    {CMD_TYPE_SWITCH, u"log", 1},
    {CMD_TYPE_SWITCH, u"sndfastbuf", 2},
    {CMD_TYPE_SWITCH, u"sndwinmm", 3},
    {CMD_TYPE_SWITCH | CMD_FLAG_DEFAULT_ON, u"sound", 4},
    {CMD_TYPE_STRING, u"authsrv", 5},
    {CMD_TYPE_UNSIGNED, u"fps", 6},
    {CMD_TYPE_INT, u"offset", 7},
    {CMD_TYPE_FLOAT, u"scale", 8},
    {CMD_TYPE_STRING | CMD_FLAG_CASE_SENSITIVE, u"Portal", 9},
    {CMD_TYPE_STRING, u"portaldll", 10},
    {CMD_KIND_REQUIRED | CMD_TYPE_STRING, nullptr, 11},
    {CMD_KIND_OPTIONAL | CMD_TYPE_UNSIGNED, nullptr, 12},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 8192)
        return 0;
    bool withCallbacks = data[0] & 1;
    ++data;
    --size;
    std::vector<char16_t> text(size / 2 + 1);
    for (size_t i = 0; i < size / 2; ++i) {
        char16_t unit = (char16_t)(data[2 * i] | data[2 * i + 1] << 8);
        text[i] = unit == u'@' ? u'#' : unit;
    }
    text[size / 2] = 0;

    cmdfuzz::ParseAndCheck(s_defs, withCallbacks, text.data());
    return 0;
}
