// The composite system's test controls: the services it reads from the game clients and the
// model and map services, replaced by a test; never called by the program.
//
//   CompositeServices              the table of those reads
//   CompositeSetServicesForTest    installs a table (null: the game clients' own)
//   CompositeGetLiveCountForTest   composites alive, and how many of them are pending
#pragma once

#include "Base/Os/Types.h"
#include "Composite/Composite.h"
#include "Composite/Data/CompositeData.h"

struct ItemData;
struct CharCliCharInfo;

struct CompositeServices {
    u32 (*itemExists)(u32 itemId);                        // ItemCliValidate
    const ItemData* (*itemGetData)(u32 itemId);           // ItemCliGetData
    const CharCliCharInfo* (*classGetInfo)(u32 classId);  // CharCliClassGetCharInfo (null: none)
    const CharCliCharInfo* (*agentGetInfo)(u32 agentId);  // CharCliAgentGetCharInfo (null: none)
    u32 (*enumCompositeData)(u32 agentId, u32* cursor, u32* fileId);  // CharCliCharacterEnumCompositeData
    u32 (*getConfigValue)(const char* name, u32 defaultValue);        // MissionCliGetConfigValue
    u32 (*getMapKind)();                                              // MissionCliGetMap
    float (*modelGetLinkScale)(HModel model);                        // the definition's link scale
    void (*modelSetOption)(HModel model, u32 key, u32 value);         // a keyed option of the model
    HGrTexture (*mapGetEnvironmentCube)(u32 kind);                    // a new reference, or null
};

void CompositeSetServicesForTest(const CompositeServices* services);
void CompositeGetLiveCountForTest(u32* live, u32* pending);

// CompositeInitialize's reading of the data file without ending the program: a file in which no
// (race, sex, profession) finds its assets is corrupt as well (deleted, archive flushed).
ECompositeDataResult CompositeLoadDataForTest(u32 fileId);
