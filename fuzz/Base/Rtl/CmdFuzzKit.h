// What the command-line fuzz targets share: callbacks that check what the parser reports, and a
// parse whose values must stay in their ranges.
#pragma once

#include "Base/Rtl/CmdParse.h"
#include "Base/Rtl/Handle.h"

#include <cstdlib>
#include <span>

namespace cmdfuzz {

inline void OnError(const char16_t* message, u32 code, const char16_t*, const char16_t*, void*) {
    if (!message || code > CMD_ERROR_TOO_MANY)
        std::abort();
}

inline u32 OnExtra(const char16_t* arg, void*) {
    return arg[0] == u'x';
}

// Parses the line with the definitions (the callbacks above or none): the result is 0 or 1, every
// string option has a value and every switch is 0 or 1.
inline void ParseAndCheck(std::span<const CmdDef> defs, bool withCallbacks, const char16_t* line) {
    HCmdParser parser = CmdParserCreate(defs.data(), (u32)defs.size());
    const u32 ok = CmdParse(parser, withCallbacks ? OnExtra : nullptr, withCallbacks ? OnError : nullptr, line, nullptr);
    if (ok > 1)
        std::abort();
    for (const CmdDef& def : defs) {
        if ((def.flags & CMD_TYPE_MASK) == CMD_TYPE_STRING) {
            if (!CmdGetString(parser, def.id))
                std::abort();
        } else if ((def.flags & CMD_TYPE_MASK) == CMD_TYPE_SWITCH && CmdGetValue(parser, def.id) > 1) {
            std::abort();
        }
    }
    HandleClose(parser);
}

}  // namespace cmdfuzz
