/*
 * Reads title and hero rows from two constant tables by index, asserting the bound first; the
 * pointers outlive every caller.
 */
#include "Const/ConstHero.h"

#include "Base/Os/Err.h"

const ConstTitleClientData* ConstTitleGetClientData(u32 title) {
    ASSERT_MSG(title < CONST_TITLES, "index < arrsize(s_titleClientData)");
    return &constdata::g_titleClientData[title];
}

const ConstHeroClientData* ConstHeroGetClientData(u32 hero) {
    ASSERT_MSG(hero < CONST_HEROES, "index < arrsize(s_heroClientData)");
    return &constdata::g_heroClientData[hero];
}
