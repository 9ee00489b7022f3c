// The item views' entries the character views call.
//
//   AvItemPickedUp   finishes the pick-up of every item marked for a character
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

class CAvAgent;

void AvItemPickedUp(u32 agentId);
// Shows an item view that waited in its dropper, with the drop animation when animate is set.
void AvItemStartDrop(CAvAgent* itemView, bool animate);
