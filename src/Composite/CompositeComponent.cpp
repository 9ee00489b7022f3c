// Composite components.
#include "Composite/CompositeComponent.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Composite/CompositeCache.h"
#include "Composite/CompositePaint.h"
#include "Composite/Data/CompositeData.h"
#include "Const/ConstItemColor.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <cstring>

namespace {

// Loads one component's textures from a composite data record, retries the ones that came as
// placeholders, and paints them into a model. Set fills the id, flags, geometry and textures;
// ReloadPlaceholders swaps textures whose placeholder bits are still up; Paint reads the same
// flags, textures and colours to pick a plain or a tinted blit. The object owns its texture
// handles and both colour objects until Reset or the destructor gives them up.
constexpr u32 ITEM_TYPE_FIRST = 14;

// Nulls the slot after closing, so a second call on the same slot does nothing.
void Release(HGrTexture* texture) {
    if (*texture)
        HandleClose(*texture);
    *texture = nullptr;
}

}  // namespace

CompositeColor::CompositeColor(const float values[5]) {
    // The size comes from the member because the parameter is really a pointer; its sizeof would
    // not be the 20 bytes of five floats.
    std::memcpy(m_values, values, sizeof(m_values));
}

CompositeColor::CompositeColor(const u8 colour[5]) {
    ConstColorAdjust adjust{};
    ConstColorUnpack5(colour, &adjust);
    m_values[0] = adjust.brightness;
    m_values[1] = adjust.contrast;
    m_values[2] = adjust.hue;
    m_values[3] = adjust.saturation;
    m_values[4] = adjust.value;
}

void CompositeColor::Apply(HGrTexture texture) const {
    GrTextureAdjust(texture, m_values[0], m_values[1], m_values[2], m_values[3], m_values[4]);
}

void CICompositeComponent::Init() {
    // Overwrites handles and pointers without freeing them, so it suits only a newly constructed
    // object; Reset is the one for a loaded component.
    m_flags = m_fileOffset = m_id = m_geometry = 0;
    for (HGrTexture& texture : m_texture)
        texture = nullptr;
    m_colour0 = m_colour1 = nullptr;
}

bool CICompositeComponent::Set(u32 id, u32 sex, u32 resolution, u32* placeholderOut) {
    u32 records = 0;
    CompositeDataGetRecords(&records);
    if (!id || id >= records) {
        LogMsg(LOG_ERROR, "Composite: component id %u is not in the data file (%u records)", id, records);
        return false;
    }
    const CompositeRecord* record = CompositeDataGetRecord(id);
    // From this offset, files[0] is the geometry and files[1] to files[4] are textures 0 to 3.
    m_fileOffset = sex == 1 ? COMPOSITE_SLOT_SEX_STRIDE : 0;
    const u32* files = record->file + m_fileOffset;
    // A plain assignment, which also drops the placeholder bits of the previous id.
    m_flags = (record->header & COMPOSITE_HEADER_OVERLAY) ? COMPOSITE_COMPONENT_OVERLAY : 0;
    if (resolution == 1)
        m_flags |= COMPOSITE_COMPONENT_HALF;
    // For these types files[2] is texture 1, the mask of texture 0, and files[4] is texture 3, the
    // mask of texture 2.
    if (CompositeRecordType(record->header) >= ITEM_TYPE_FIRST) {
        if (files[2])
            m_flags |= COMPOSITE_COMPONENT_MASK0;
        if (files[4] || (record->header & COMPOSITE_HEADER_DYEABLE))
            m_flags |= COMPOSITE_COMPONENT_MASK2;
    } else {
        // Lower types get both bits whatever files they have, so a colour alone decides whether
        // Paint tints.
        m_flags |= COMPOSITE_COMPONENT_MASK0 | COMPOSITE_COMPONENT_MASK2;
    }
    m_id       = id;
    m_geometry = files[0];
    const u32 mode = resolution == 1 ? COMPOSITE_LOAD_HALF : COMPOSITE_LOAD_PLACEHOLDER;
    for (u32 i = 0; i < COMPOSITE_COMPONENT_TEXTURES; ++i) {
        // Released before the file test, so a slot the new record leaves out ends up empty instead
        // of keeping the old texture.
        Release(&m_texture[i]);
        if (!files[1 + i])
            continue;
        u32 placeholder = 0;
        m_texture[i]    = CompositeTextureLoad(files[1 + i], mode, &placeholder);
        if (placeholder)
            m_flags |= COMPOSITE_COMPONENT_PLACEHOLDER_0 << i;
    }
    if (placeholderOut)
        *placeholderOut = (m_flags & COMPOSITE_COMPONENT_PLACEHOLDERS) ? 1 : 0;
    return true;
}

void CICompositeComponent::Reset() {
    m_flags = m_fileOffset = m_id = m_geometry = 0;
    for (HGrTexture& texture : m_texture)
        Release(&texture);
    delete m_colour0;
    delete m_colour1;
    m_colour0 = m_colour1 = nullptr;
}

u32 CICompositeComponent::GetGeometry(u32* overlay) const {
    ASSERT_MSG(m_id, "m_id");
    ASSERT_MSG(overlay, "overlay");
    *overlay = (m_flags & COMPOSITE_COMPONENT_OVERLAY) ? 1 : 0;
    return m_geometry;
}

void CICompositeComponent::ReloadPlaceholders(u32* stillPending) {
    ASSERT_MSG(stillPending, "scaled");
    if (!(m_flags & COMPOSITE_COMPONENT_PLACEHOLDERS)) {
        *stillPending = 0;
        return;
    }
    const CompositeRecord* record = CompositeDataGetRecord(m_id);
    // At full size the retry uses mode 0, not the placeholder mode that Set asked with.
    const u32              mode   = (m_flags & COMPOSITE_COMPONENT_HALF) ? COMPOSITE_LOAD_HALF : 0;
    for (u32 i = 0; i < COMPOSITE_COMPONENT_TEXTURES; ++i) {
        const u32 bit = COMPOSITE_COMPONENT_PLACEHOLDER_0 << i;
        if (!(m_flags & bit))
            continue;
        // The 1 skips the geometry entry: sex 1 with texture 2 reads file[5 + 1 + 2], which is
        // file[8].
        const u32 fileId = record->file[m_fileOffset + 1 + i];
        ASSERT_MSG(fileId, "fileId");
        u32        placeholder = 0;
        HGrTexture texture     = CompositeTextureLoad(fileId, mode, &placeholder);
        if (placeholder) {
            HandleClose(texture);
            continue;
        }
        ASSERT_MSG(m_texture[i], "m_texture[index]");
        Release(&m_texture[i]);
        m_texture[i] = texture;
        m_flags &= ~bit;
    }
    *stillPending = (m_flags & COMPOSITE_COMPONENT_PLACEHOLDERS) ? 1 : 0;
}

void CICompositeComponent::SetColour0(const u8 colour[5]) {
    delete m_colour0;
    m_colour0 = new CompositeColor(colour);
}

void CICompositeComponent::SetColour1(const u8 colour[5]) {
    delete m_colour1;
    m_colour1 = new CompositeColor(colour);
}

void CICompositeComponent::SetDyeColour(const float colour[5]) {
    delete m_colour0;
    delete m_colour1;
    // Two separate objects, because Reset deletes both pointers and a shared one would be deleted
    // twice.
    m_colour0 = new CompositeColor(colour);
    m_colour1 = new CompositeColor(colour);
}

void CICompositeComponent::Paint(HModel model, u32 profession, u32 sex, u32 position, u32 resolution) {
    ASSERT_MSG(model, "model");
    constexpr u32 SKIN_BLIT = 0, ARMOUR_BLIT = 1, BLEND = 1, COPY = 0;
    // Texture 3 may be null here when only the dyeable header bit set MASK2; the whole texture is
    // then tinted.
    if (m_texture[2]) {
        if ((m_flags & COMPOSITE_COMPONENT_MASK2) && m_colour1)
            Composite::ITextureBlit(model, m_texture[2], profession, sex, SKIN_BLIT, position, resolution, BLEND,
                                    m_colour1, m_texture[3]);
        else
            Composite::Blit(model, m_texture[2], profession, sex, SKIN_BLIT, position, resolution, BLEND);
    }
    if (m_texture[0]) {
        if ((m_flags & COMPOSITE_COMPONENT_MASK0) && m_colour0)
            Composite::ITextureBlit(model, m_texture[0], profession, sex, ARMOUR_BLIT, position, resolution, COPY,
                                    m_colour0, m_texture[1]);
        else
            Composite::Blit(model, m_texture[0], profession, sex, ARMOUR_BLIT, position, resolution, COPY);
    }
}
