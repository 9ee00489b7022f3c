// Compiling translated and ready GLSL text, and linking programs.
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include <GLES3/gl3.h>

// Turns token streams into GL shader objects and pairs of shaders into programs. Both creation
// functions pack their arguments into one translation input, which becomes text and then goes
// through the same compile step as ready GLSL. Zero means failure at each stage, and a GL object
// made before the failure is deleted, so the caller has nothing to release. The GL calls need a
// current context on the calling thread.
static u32 GlslCreateShaderFromTokens(const GlslTranslateInput& input) {
    u32         type = 0;
    std::string text;
    if (!GlslTranslate(input, &type, &text))
        return 0;
    return GlslCompileSource(type, (u32)text.size(), text.c_str());
}

// The tokens and constant ranges both kinds of shader are made from.
static GlslTranslateInput GlslTokenInput(const u32* tokens, u32 tokenCount, u32 rangeCount,
                                         const char* const* rangeNames, const u32* rangeWords) {
    // Fields not set here keep their zero defaults, so each caller adds just those its shader kind
    // reads. The pointers are borrowed, so the arrays must stay alive until the translation
    // returns.
    GlslTranslateInput input;
    input.tokens     = tokens;
    input.tokenCount = tokenCount;
    input.rangeCount = rangeCount;
    input.rangeNames = rangeNames;
    input.rangeWords = rangeWords;
    return input;
}

u32 GlslCreateVertexShader(const u32* tokens, u32 tokenCount, u32 rangeCount, const char* const* rangeNames,
                           const u32* rangeWords, u32 fvf) {
    GlslTranslateInput input = GlslTokenInput(tokens, tokenCount, rangeCount, rangeNames, rangeWords);
    input.fvf                = fvf;
    return GlslCreateShaderFromTokens(input);
}

u32 GlslCreatePixelShader(const u32* tokens, u32 tokenCount, u32 rangeCount, const char* const* rangeNames,
                          const u32* rangeWords, u32 flipMask, u32 projectionMask) {
    GlslTranslateInput input = GlslTokenInput(tokens, tokenCount, rangeCount, rangeNames, rangeWords);
    input.flipMask           = flipMask;
    input.projectionMask     = projectionMask;
    return GlslCreateShaderFromTokens(input);
}

u32 GlslCompileSource(u32 shaderType, u32 length, const char* text) {
    const GLuint shader = glCreateShader(shaderType);
    if (!shader)
        return 0;
    const GLint textLength = (GLint)length;
    glShaderSource(shader, 1, &text, &textLength);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // Deleting the shader drops its info log too, so compile messages can be read only before this
    // point.
    if (status != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

u32 GlslLinkProgram(u32 vertexShader, u32 fragmentShader) {
    const GLuint program = glCreateProgram();
    if (!program)
        return 0;
    // The shaders stay attached after a link, so GL puts off a later glDeleteShader on them until
    // the program is deleted or they are detached.
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
