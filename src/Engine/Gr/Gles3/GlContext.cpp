// The context record's construction and the registration of shader objects.
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"

size_t GlSizeHash::operator()(u64 key) const {
    return HashKey64(&key);
}

GlContext::GlContext() : shaderList(LINK_OFFSET(CGlShader, m_link)), texList(LINK_OFFSET(CGlTexture, m_link)) {
    for (u32& id : texUnitId)
        id = DDI_INVALID_ID;
}

GlContext::~GlContext() {
    shaderList.UnlinkAll();
    texList.UnlinkAll();
}

CGlShader::CGlShader(GlContext* context, u32 shaderId) : m_context(context), m_shaderId(shaderId) {
    ASSERT(shaderId < context->shaderArray.size());
    context->shaderArray[shaderId] = this;
    context->shaderList.LinkTail(this);
}

CGlShader::~CGlShader() {
    if (m_shaderId < m_context->shaderArray.size() && m_context->shaderArray[m_shaderId] == this)
        m_context->shaderArray[m_shaderId] = nullptr;
}
