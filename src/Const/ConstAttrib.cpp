#include "Const/ConstAttrib.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

const ConstAttribRow* s_testRows = nullptr;

ConstAttribRow Row(u32 attrib) {
    ASSERT(attrib < CONST_ATTRIBS);
    if (s_testRows)
        return s_testRows[attrib];
    return {CONST_ATTRIB_PROFESSION_NONE, 0};
}

}  // namespace

u32 ConstAttribGetProfession(u32 attrib) {
    return Row(attrib).profession;
}

u32 ConstAttribIsPrimary(u32 attrib) {
    return Row(attrib).primary;
}

void ConstAttribSetTableForTest(const ConstAttribRow* rows) {
    s_testRows = rows;
}
