// The item views' start of a drop as far as this module has it: item views are not built, so no
// item agent has a view to show (stand-in, see docs/stand-ins.md).
#include "AgentView/AvItem.h"

void AvItemStartDrop(CAvAgent*, bool) {}
