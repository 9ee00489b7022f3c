/*
 * Returns a chapter's text ids from three parallel tables, one per use, through a shared
 * bounds-checked lookup.
 */
#include "Const/ConstChapter.h"
#include "Const/ConstMission.h"

#include "Base/Os/Err.h"

namespace {

const u32 s_creation[CONST_CHAPTERS] = {41844, 41845, 41846, 41847, 57896, 72577};
const u32 s_group[CONST_CHAPTERS] = {2153, 2155, 40924, 40926, 57897, 72578};
const u32 s_name[CONST_CHAPTERS] = {2154, 40923, 40925, 40927, 57898, 72579};

// Asserts against CONST_CHAPTERS, so each table passed in must have that many entries, in the same
// chapter order.
u32 ChapterGet(const u32* table, u32 chapter) {
    ASSERT_MSG(chapter < CONST_CHAPTERS, "chapter < CHAPTERS");
    return table[chapter];
}

}  // namespace

u32 ConstChapterGetCreationTextId(u32 chapter) {
    return ChapterGet(s_creation, chapter);
}

u32 ConstChapterGetGroupTextId(u32 chapter) {
    return ChapterGet(s_group, chapter);
}

u32 ConstChapterGetTextId(u32 chapter) {
    return ChapterGet(s_name, chapter);
}
