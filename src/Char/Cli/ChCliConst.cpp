#include "Char/Cli/ChCliConst.h"

#include "Base/Os/Err.h"
#include "Const/ConstAttrib.h"

// Until the attribute table has its index by profession, attributes walk in id order.
u32 ChCliConstAttribNextForProfession(u32 profession, u32* cursor) {
    while (*cursor < CONST_ATTRIBS) {
        const u32 attrib = (*cursor)++;
        if (ConstAttribGetProfession(attrib) == profession)
            return attrib;
    }
    return CONST_ATTRIBS;
}

// Until the character constants have their profession chapters, every profession is the core
// chapter's, which every account holds.
u32 ChCliConstProfessionChapter(u32 profession) {
    ASSERT_MSG(profession < 11, "index < arrsize(s_professionChapter)");
    return 0;
}

// Until the hero table exists, heroes have no name text (text 3, the text of no name).
u32 ChCliConstHeroNameTextId(u32 hero) {
    ASSERT_MSG(hero < CHAR_HEROES, "index < arrsize(s_heroClientData)");
    return 3;
}
