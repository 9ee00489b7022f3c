// The draw path's cache in a context: the selection of the pass being drawn with the GL state and
// the loaded frustum it stands for, the built-in uniforms' locations, and the light slots.
//
//   GL_DRAW_LOCATIONS, GL_DRAW_MAX_LIGHTS, GL_LIGHT_*   sizes and light kinds
//   GlDrawSelected               the shader object, shaders and program of the pass being drawn
//   GlLight                      one light slot
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

#include <GLES3/gl3.h>

class CGlShader;  // GlShader.h
struct GlProgram;

// Built-in uniforms of the generated programs (ShaderGen/ShaderConst.h names them): one location
// word each.
constexpr u32 GL_DRAW_LOCATIONS   = SHADER_CONST_COUNT;
constexpr u32 GL_DRAW_MAX_LIGHTS  = 8;   // directional and omni lights a draw collects, each
constexpr u32 GL_LIGHT_SLOTS      = 32;  // light slots of a context
constexpr u32 GL_LIGHT_DIRECTIONAL = 0;
constexpr u32 GL_LIGHT_OMNI        = 1;

struct DdiCmdDraw;
struct DdiCmdDrawGroup;
struct DdiCmdDrawState;

// The draw path's state: the shader layer's selection of the pass being drawn, and the draw
// batch's caches of GL state and of the loaded frustum. The draw batch's part is reset from a
// template with every new surface (GlDrawResetState). Matrices are row-major for row vectors.
struct GlDrawSelected {
    // Shader layer
    CGlShader* shader         = nullptr;
    u32        fragmentShader = 0;
    u32        vertexShader   = 0;
    GlProgram* program        = nullptr;  // the current program record (in use)

    // Draw batch
    float                  cameraPosition[4]{0, 0, 0, 1};
    const DdiCmdDrawGroup* group         = nullptr;  // whose textures are bound
    u32                    colorMask     = 0xFFFFFFFF;
    u32                    textureFactor = 0xFFFFFFFF;
    float                  polygonOffset = 0;
    u32                    depthFunc     = GL_LESS;
    u8                     depthWrite    = 1;
    u8                     depthTest     = 0;
    u32                    frustumId     = DDI_INVALID_ID;  // frustum whose matrices are loaded
    const DdiCmdDraw*      item          = nullptr;
    float                  ambient[4]{};  // sum of the ambient colours of the draw's lights
    u32                    dirCount = 0;
    u32                    dirSlots[GL_DRAW_MAX_LIGHTS]{};
    u32                    omniCount = 0;
    u32                    omniSlots[GL_DRAW_MAX_LIGHTS]{};
    u32                    itemFlags = 0x100;  // last item flags, 0x100 added while fog is off
    float                  projection[16]{};   // after the depth mapping
    float                  clipPlane[4]{};     // the user clip plane in clip space; zero without one
    float                  view[16]{};
    float                  viewProj[16]{};
    u32                    pass         = 0;        // shader pass of the bound textures
    const DdiCmdDrawState* drawState    = nullptr;  // the state record being drawn
    u32                    samplerCount = 0;
    u32                    texCoordCount = 0;
    u32                    locations[GL_DRAW_LOCATIONS]{};  // GL_LOCATION_NONE or rows << 16 | location
};

// One light slot, as the last light command set it; colours red, green, blue, 0.
struct GlLight {
    u32   type = GL_LIGHT_DIRECTIONAL;
    float position[3]{};  // direction of a directional light
    float diffuse[4]{};
    float ambient[4]{};
    float rangeScale = 0;  // 32 / range
    float range      = 0;
};
