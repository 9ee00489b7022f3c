// GL test layer 1, the context: for tests of the OpenGL ES 3 back end's parts below its entry, an
// OpenGL ES 3 context on the shared EGL
// display (Mesa's surfaceless platform in headless runs), current without a surface, drawing into
// a small framebuffer of RGBA8 colour and 24-bit depth whose pixels the test reads back.
#pragma once

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/GrFvf.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class GlTestContext {
public:
    // Makes the context current and binds the framebuffer of width x height; false on failure.
    bool Create(u32 width = 16, u32 height = 16) {
        if (!GlEglAcquire())
            return false;
        m_acquired = true;
        m_display  = GlEglGetDisplay();
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                        EGL_NONE};
        EGLConfig    config          = nullptr;
        EGLint       configs         = 0;
        if (!eglChooseConfig(m_display, configAttribs, &config, 1, &configs) || configs < 1)
            return false;
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs);
        if (m_context == EGL_NO_CONTEXT || !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            return false;
        m_width  = width;
        m_height = height;
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(2, m_renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, (GLsizei)width, (GLsizei)height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, (GLsizei)width, (GLsizei)height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
        glViewport(0, 0, (GLsizei)width, (GLsizei)height);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
    }

    void Destroy() {
        if (m_context != EGL_NO_CONTEXT) {
            glDeleteFramebuffers(1, &m_framebuffer);
            glDeleteRenderbuffers(2, m_renderbuffers);
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_display, m_context);
            m_context = EGL_NO_CONTEXT;
        }
        if (m_acquired)
            GlEglRelease();
        m_acquired = false;
    }

    // The framebuffer's pixels, bottom row first, as bytes R, G, B, A.
    std::vector<u8> ReadPixels() const {
        std::vector<u8> pixels(4u * m_width * m_height);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glReadPixels(0, 0, (GLsizei)m_width, (GLsizei)m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    u32 Width() const { return m_width; }
    u32 Height() const { return m_height; }
    GLuint Framebuffer() const { return m_framebuffer; }

private:
    EGLDisplay m_display  = EGL_NO_DISPLAY;
    EGLContext m_context  = EGL_NO_CONTEXT;
    bool       m_acquired = false;
    u32        m_width = 0, m_height = 0;
    GLuint     m_framebuffer      = 0;
    GLuint     m_renderbuffers[2] = {};
};

// Draws vertices of the format `fvf` from a buffer of their own, `perDraw` vertices a draw call
// (0: all in one), after a clear of the colour to transparent black; the buffer and its vertex
// array are gone again afterwards. The program and its uniforms are the caller's.
inline void GlTestDrawVertices(u32 fvf, const void* vertices, u32 bytes, GLenum mode = GL_TRIANGLES,
                               u32 perDraw = 0) {
    const u32 count = bytes / GrFvfGetStride(fvf);
    GLuint    vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, bytes, vertices, GL_STATIC_DRAW);
    GlFvfSetup(fvf, nullptr);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const u32 step = perDraw ? perDraw : count;
    for (u32 first = 0; first < count; first += step)
        glDrawArrays(mode, (GLint)first, (GLsizei)step);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

// Binds a program's fragment side to the back end's units: the fragment render-state block, the
// depth-comparison sampler, and s_tex<i> to units[i] for `samplers` samplers.
inline void GlTestBindFragmentUnits(GLuint program, u32 samplers = 0, const u32* units = nullptr) {
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "GlFragmentRenderState"),
                          GL_UNIFORM_BINDING_FRAGMENT_STATE);
    glUniform1i(glGetUniformLocation(program, "s_fragmentDepth"), GL_DEPTH_SAMPLER_UNIT);
    for (u32 i = 0; i < samplers; ++i)
        glUniform1i(glGetUniformLocation(program, ("s_tex" + std::to_string(i)).c_str()), (GLint)units[i]);
}

// A test with a current GL context; SetUp fails the test when none can be made.
class GlTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gl.Create()) << "no OpenGL ES 3 context (EGL surfaceless)"; }
    void TearDown() override { m_gl.Destroy(); }

    GlTestContext m_gl;
};
