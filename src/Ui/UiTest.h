// The UI's test controls.
//
//   UiSetStartResultForTest   UiStart returns result (nonzero) after starting the frame system
//                             without a device (frames, layout, timers and broadcasts run, nothing
//                             draws); 0 restores the real start
//   UiCharLightsGetForTest    the character light zone and its two lights (null while unheld)
//   UiCharModelSetServicesForTest  the item client's reads and the composite's slot setter of the
//                             characters' equipment (null: the real ones)
#pragma once

#include "Base/Os/Types.h"
#include "Composite/Composite.h"
#include "Engine/Gr/GrLight.h"

struct ItemData;

void UiSetStartResultForTest(u32 result);
void UiCharLightsGetForTest(HGrLightZone* zone, HGrLight lights[2]);

struct UiCharModelServices {
    u32 (*itemValidate)(u32 itemId);                                   // ItemCliValidate
    const ItemData* (*itemGetData)(u32 itemId);                        // ItemCliGetData
    void (*compositeSetItem)(HComposite composite, u32 slot, u32 itemId, u16 dye);  // CompositeSetItem
};
void UiCharModelSetServicesForTest(const UiCharModelServices* services);
