// The item views' entries as far as this module has them: item views are not built, so no item is
// ever marked for a character and a finished pick-up has nothing to finish (stand-in, see
// docs/stand-ins.md).
#include "AgentView/AvItem.h"

void AvItemPickedUp(u32) {}
