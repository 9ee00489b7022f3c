// The context record's construction.
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Engine/Gr/Gr.h"

// Sets up and takes down the context record, and hashes the size keys of its depth texture map.
size_t GlSizeHash::operator()(u64 key) const {
    return HashKey64(&key);
}

GlContext::GlContext()
    : BackEndDevice(GR_MODE_WINDOWED), shaderList(LINK_OFFSET(CGlShader, m_link)), texList(LINK_OFFSET(CGlTexture, m_link)) {
    // texUnitId has no initializer in the class, so without this loop the units would start with
    // indeterminate ids.
    for (u32& id : texUnitId)
        id = DDI_INVALID_ID;
}

GlContext::~GlContext() {
    shaderList.UnlinkAll();
    texList.UnlinkAll();
}
