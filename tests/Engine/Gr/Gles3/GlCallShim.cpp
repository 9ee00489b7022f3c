// The shim's GL functions. The test program's own definitions win over the library's for every
// call from our code; each forwards to the library's function found with dlsym.
#include "GlCallShim.h"

#include "Support/Gl/GlLibraryProc.h"

#include <GLES3/gl3.h>

#include <bit>
#include <initializer_list>

namespace {

// The one list that the shim functions and the queries below share. As a function-local static it
// is built on first use, so a GL call made while another file's globals are being initialised
// finds it ready.
std::vector<GlCall>& Calls() {
    static std::vector<GlCall> calls;
    return calls;
}

// Appends one entry in call order. A signed or float variable in a braced list of u64 is a
// narrowing error, which is why the table below casts such arguments or passes them through
// FloatBits; unsigned ones widen by themselves.
void Record(const char* name, std::initializer_list<u64> args) {
    // Slots without an argument stay 0, so a recorded 0 can mean either a zero argument or none.
    GlCall call{name, {0, 0, 0, 0}};
    u32    i = 0;
    // Only the first four arguments fit; the check keeps a longer list from writing past args.
    for (u64 a : args)
        if (i < 4)
            call.args[i++] = a;
    Calls().push_back(call);
}

// Float arguments that can be anything (uniforms, sampler values) are kept as their bits: a NaN
// or a value beyond the integer range has no integer part.
u64 FloatBits(float f) {
    // bit_cast needs types of equal size, so the bits go through u32 and are then widened with
    // zeros: 1.0f gives 0x3F800000 and -1.0f gives 0xBF800000.
    return std::bit_cast<u32>(f);
}

}  // namespace

// Entries pile up for the life of the program, so a test clears them at the start of the stretch
// it measures. The function pointers already looked up are kept.
void GlShimClear() {
    Calls().clear();
}
// Returns a copy, so GL calls made afterwards neither change nor invalidate what the test holds.
std::vector<GlCall> GlShimCalls() {
    return Calls();
}
// Counts the calls since the last clear whose whole name matches by content; an unknown name gives
// 0.
u32 GlShimCount(const char* name) {
    u32 n = 0;
    for (const GlCall& c : Calls())
        n += c.name == name;
    return n;
}

// Defines one GL function. params and args bring their own parentheses, so "real args" becomes a
// call such as real(mode), and returning it is valid for void too. The library's function is
// looked up once, at the first call. Recording comes before forwarding, so values that GL writes
// through a pointer, such as generated names, are not available to record.
#define GL_SHIM(ret, name, params, args, ...)                                         \
    extern "C" GL_APICALL ret GL_APIENTRY name params {                               \
        using Proc        = ret(GL_APIENTRY*) params;                                 \
        static Proc real  = (Proc)GlLibraryProc(#name);                                        \
        Record(#name, {__VA_ARGS__});                                                 \
        return real args;                                                             \
    }

// Each entry gives the return type, name, parameters, forwarded arguments and then up to four
// values to record. Signed values are sign-extended: location -1 becomes 0xFFFFFFFFFFFFFFFF. Where
// a delete call records its first name, it reads the array only if n is above 0, since an empty
// one may be null. glBufferData records 1 or 0 for whether data was given, not its address. Calls
// with more arguments than slots leave some out, such as w of glUniform4f.
GL_SHIM(void, glFrontFace, (GLenum mode), (mode), mode)
GL_SHIM(void, glGenBuffers, (GLsizei n, GLuint* buffers), (n, buffers), (u64)n)
GL_SHIM(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers), (u64)n, n > 0 ? buffers[0] : 0u)
GL_SHIM(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer), target, buffer)
GL_SHIM(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
        (target, size, data, usage), target, (u64)size, (u64)(data != nullptr), usage)
GL_SHIM(void, glBindBufferBase, (GLenum target, GLuint index, GLuint buffer), (target, index, buffer), target, index,
        buffer)
GL_SHIM(void, glBlendFunc, (GLenum s, GLenum d), (s, d), s, d)
GL_SHIM(void, glEnable, (GLenum cap), (cap), cap)
GL_SHIM(void, glDisable, (GLenum cap), (cap), cap)
GL_SHIM(void, glCullFace, (GLenum mode), (mode), mode)
GL_SHIM(void, glStencilOp, (GLenum f, GLenum zf, GLenum zp), (f, zf, zp), f, zf, zp)
GL_SHIM(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask), func, (u64)ref, mask)
GL_SHIM(void, glGenSamplers, (GLsizei n, GLuint* samplers), (n, samplers), (u64)n)
GL_SHIM(void, glDeleteSamplers, (GLsizei n, const GLuint* samplers), (n, samplers), (u64)n)
GL_SHIM(void, glBindSampler, (GLuint unit, GLuint sampler), (unit, sampler), unit, sampler)
GL_SHIM(void, glSamplerParameteri, (GLuint sampler, GLenum pname, GLint param), (sampler, pname, param), sampler,
        pname, (u64)param)
GL_SHIM(void, glSamplerParameterf, (GLuint sampler, GLenum pname, GLfloat param), (sampler, pname, param), sampler,
        pname, FloatBits(param))
GL_SHIM(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures), (u64)n)
GL_SHIM(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures), (u64)n,
        n > 0 ? textures[0] : 0u)
GL_SHIM(void, glBindTexture, (GLenum target, GLuint texture), (target, texture), target, texture)
GL_SHIM(void, glActiveTexture, (GLenum texture), (texture), texture)
GL_SHIM(void, glTexStorage2D, (GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height),
        (target, levels, internalformat, width, height), target, (u64)levels, internalformat, (u64)width)
GL_SHIM(void, glTexImage2D,
        (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format,
         GLenum type, const void* pixels),
        (target, level, internalformat, width, height, border, format, type, pixels), target, (u64)level,
        (u64)internalformat, (u64)width)
GL_SHIM(void, glTexSubImage2D,
        (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
         GLenum type, const void* pixels),
        (target, level, xoffset, yoffset, width, height, format, type, pixels), target, (u64)level, (u64)width,
        (u64)height)
GL_SHIM(void, glCompressedTexSubImage2D,
        (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
         GLsizei imageSize, const void* data),
        (target, level, xoffset, yoffset, width, height, format, imageSize, data), target, (u64)level, (u64)width,
        (u64)imageSize)
GL_SHIM(void, glPixelStorei, (GLenum pname, GLint param), (pname, param), pname, (u64)param)
GL_SHIM(void, glUseProgram, (GLuint program), (program), program)
GL_SHIM(void, glLinkProgram, (GLuint program), (program), program)
GL_SHIM(void, glUniform4f, (GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (location, x, y, z, w),
        (u64)location, FloatBits(x), FloatBits(y), FloatBits(z))
GL_SHIM(void, glUniformBlockBinding, (GLuint program, GLuint index, GLuint binding), (program, index, binding),
        program, index, binding)

// The draw path's depth, colour and draw calls (float arguments as their integer part, negative
// ones as the two's complement of it).
GL_SHIM(void, glDepthFunc, (GLenum func), (func), func)
GL_SHIM(void, glDepthMask, (GLboolean flag), (flag), flag)
GL_SHIM(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a), r, g, b, a)
GL_SHIM(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units), (u64)(int64_t)factor, (u64)(int64_t)units)
GL_SHIM(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value),
        (u64)location, (u64)count)
GL_SHIM(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count), mode, (u64)first,
        (u64)count)
GL_SHIM(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
        (mode, count, type, indices), mode, (u64)count, type, (u64)(uintptr_t)indices)
