// Chapter texts: the chapter's name on character creation, in skill-list captions and in skill
// tips and vendor windows.
#pragma once

#include "Base/Os/Types.h"

// Each asserts "chapter < CHAPTERS" (CONST_CHAPTERS, 6).
u32 ConstChapterGetCreationTextId(u32 chapter);
u32 ConstChapterGetGroupTextId(u32 chapter);
u32 ConstChapterGetTextId(u32 chapter);
