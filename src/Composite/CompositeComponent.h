// A component of a composite (a face, a hair style, a body part, an armour piece, an emblem):
// its record of the composite data file, its geometry file and up to four textures from the
// texture cache (texture 0 for the armour blit and its dye mask, texture 2 for the skin blit and
// its dye mask), and the colours that tint textures 0 and 2.
//
//   CompositeColor           a tint: the five values of GrTextureAdjust
//   CICompositeComponent     Init, Set, Reset, GetGeometry, ReloadPlaceholders, SetColour0,
//                            SetColour1, SetDyeColour, Paint
//   COMPOSITE_COMPONENT_*    the component's flag bits
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HModel);  // Engine/Model/Model.h's

constexpr u32 COMPOSITE_COMPONENT_MASK0         = 0x1;   // texture 0 has a dye mask
constexpr u32 COMPOSITE_COMPONENT_MASK2         = 0x2;   // texture 2 has a dye mask (or is dyeable without)
constexpr u32 COMPOSITE_COMPONENT_HALF          = 0x8;   // half resolution
constexpr u32 COMPOSITE_COMPONENT_OVERLAY       = 0x10;  // overlay geometry
constexpr u32 COMPOSITE_COMPONENT_PLACEHOLDER_0 = 0x20;  // bits 5-8: texture 0-3 waits for its real file
constexpr u32 COMPOSITE_COMPONENT_PLACEHOLDERS  = 0x1E0;
constexpr u32 COMPOSITE_COMPONENT_TEXTURES      = 4;

class CompositeColor {
public:
    CompositeColor(const float values[5]);
    explicit CompositeColor(const u8 colour[5]);  // the colour tables' five-byte form
    virtual ~CompositeColor() = default;
    virtual void Apply(HGrTexture texture) const;  // GrTextureAdjust with the five values

    float m_values[5];  // brightness, contrast, hue, saturation, value
};

class CICompositeComponent {
public:
    CICompositeComponent() { Init(); }
    ~CICompositeComponent() { Reset(); }
    CICompositeComponent(const CICompositeComponent&)            = delete;
    CICompositeComponent& operator=(const CICompositeComponent&) = delete;

    void Init();  // empty: no id, textures or colours
    // Loads the component of composite id for sex 0 or 1 at resolution 0 (full) or 1 (half);
    // *placeholderOut (when given) is 1 while any texture is a scaled companion. An id that is 0
    // or past the data file's records (outside data: items, manifests) is refused with an Error
    // line and false, the component unchanged. The colours are kept.
    bool Set(u32 id, u32 sex, u32 resolution, u32* placeholderOut);
    void Reset();  // empty again: textures released, colours deleted
    u32  GetGeometry(u32* overlay) const;  // the geometry file id; asserts "m_id" and "overlay"
    // Loads each placeholder texture again: a real file that has arrived replaces it.
    void ReloadPlaceholders(u32* stillPending);
    void SetColour0(const u8 colour[5]);
    void SetColour1(const u8 colour[5]);
    void SetDyeColour(const float colour[5]);  // both colours copies of one unpacked dye
    // Texture 2 into blit 0 (blending), then texture 0 into blit 1, each tinted through its mask
    // when the component has one and a colour. Asserts "model".
    void Paint(HModel model, u32 profession, u32 sex, u32 position, u32 resolution);

    u32             m_flags      = 0;
    u32             m_fileOffset = 0;  // 0 for sex 0, 5 for sex 1
    u32             m_id         = 0;
    u32             m_geometry   = 0;
    HGrTexture      m_texture[COMPOSITE_COMPONENT_TEXTURES] = {};
    CompositeColor* m_colour0 = nullptr;  // tint of texture 0
    CompositeColor* m_colour1 = nullptr;  // tint of texture 2
};
