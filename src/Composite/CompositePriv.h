// What the composite system's own files share: the module state (the lists of composites, the
// default composite), the services it reads, and the checked reads of the data file's records.
#pragma once

#include "Base/Os/Types.h"
#include "Composite/CompositeTest.h"
#include "Composite/Data/CompositeData.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <list>

class CICompositeBase;

constexpr u32 COMPOSITE_ITEM_TYPE_FIRST = 14;     // record types from here on are items
constexpr u32 COMPOSITE_NO_COMPONENT    = 8;      // ConstCompositeGetComponent's "none"
constexpr u32 COMPOSITE_PROFESSION_NONE = 11;     // CHAR_PROFESSIONS: no profession
constexpr u32 ITEM_FLAG_EXPLICIT_DYE    = 0x20000000;
constexpr u32 ITEM_FLAG_COSTUME         = 0x20000006;  // explicit dye, composite item, bit 1
constexpr u32 COMPOSITE_COSTUME_BODY_SLOT = 7;          // equipment slots of the costume pieces
constexpr u32 COMPOSITE_COSTUME_HEAD_SLOT = 8;
// Texture copy modes of the painting (GR_BLT_* flags).
constexpr u32 COMPOSITE_BLT_OVER_KEEP_ALPHA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;  // blend keeping the destination's alpha
constexpr u32 COMPOSITE_COPY_MASK_TO_ALPHA  = GR_BLT_PRESERVE_DEST_RGB;  // keep the destination's colour: the mask becomes alpha

struct CompositeModule {
    std::list<CICompositeBase*> all;      // every live composite
    std::list<CICompositeBase*> pending;  // composites with work outstanding, in queue order
    CICompositeBase*            controlled = nullptr;  // the default composite (holds a reference)
};
CompositeModule&         ICompositeState();
const CompositeServices& ICompositeServices();

// The record of a composite id from outside data (items, manifests, mannequins, agents): null
// with an Error line naming what asked for an id that is 0 or past the records.
const CompositeRecord* ICompositeRecord(u32 id, const char* what);
// The component position of a record type; COMPOSITE_NO_COMPONENT for types of 20 and more.
u32 ICompositeComponentOf(u32 type);
// The archive path of an item's or a class's file id; false with an Error line when the id
// cannot name an archive file (0, the reserved bit, past the largest id).
bool ICompositeFilePath(u32 fileId, char16_t path[/* FILE_ID_PATH_CHARS */], const char* what);
