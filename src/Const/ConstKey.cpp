#include "Const/ConstKey.h"

namespace {

const u32 s_defaultMap[CONST_KEY_OS_KEYS] = {};  // every key unbound until the key table lands

}  // namespace

const u32* ConstKeyGetDefaultMap() {
    return s_defaultMap;
}

const char16_t* ConstKeyGetName(u32 keyCode) {
    if (keyCode < CONST_KEY_OS_KEYS || (keyCode >= CONST_KEY_ACTION_FIRST && keyCode <= CONST_KEY_ACTION_LAST))
        return u"";
    return nullptr;
}
