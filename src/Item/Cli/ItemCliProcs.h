// The item client's calls into modules above it (the agent view and the composite system),
// filled by those modules when they start. An unfilled entry does nothing (no composite files, no
// item views).
#pragma once

#include "Base/Os/Types.h"

#include <vector>

struct ItemCliUpProcs {
    void (*avRebuildItem)(u32 agentId);                    // AvRebuildItem
    void (*avPickUpItem)(u32 agentId, u32 takerId);        // AvPickUpItem
    void (*avDropItem)(u32 itemAgentId, u32 dropperId);    // AvDropItem
    void (*avCreateItem)(u32 agentId, u32 itemId);         // AvCreateItem
    void (*avRemoveItem)(u32 agentId);                     // AvRemoveItem
    void (*avSetItemOwner)(u32 agentId, u32 ownerAgentId); // AvSetItemOwner
    void (*compositeOnItemChanged)(u32 itemId);            // CompositeOnItemChanged
    // CompositeBuildManifest: appends the missing component files of the listed composites.
    void (*compositeBuildManifest)(u32 count, const u32* compositeIds, std::vector<u32>* fileIds);
};
void ItemCliSetUpProcs(const ItemCliUpProcs* procs);  // fills the non-null entries; null empties the table
