#include "Const/ConstMission.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

const ConstMissionClientData s_none = {};
const ConstMissionClientData* s_rows;
u32                           s_count;

}  // namespace

const ConstMissionClientData* ConstMissionGetClientData(u32 mission) {
    ASSERT_MSG(mission < CONST_MISSIONS, "mission < MISSIONS");
    return mission < s_count ? &s_rows[mission] : &s_none;
}

void ConstMissionSetTableForTest(const ConstMissionClientData* rows, u32 count) {
    s_rows = rows;
    s_count = rows ? count : 0;
}
