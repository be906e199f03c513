#pragma once
// The OpenGL entry points the back end calls, fetched at run time through the
// platform lookup and grouped the way support is decided: by the context's version
// and extension strings, never by a non-null pointer (on Linux the lookup answers
// for names the driver does not support). Internal to the OpenGL back end.

#include <GL/gl.h>
#include <GL/glext.h>

namespace zuk_render::opengl {

#define ZUK_GL_BASE_FUNCTIONS(X)                                                                                    \
    X(GetString, decltype(&::glGetString))                                                                       \
    X(GetIntegerv, decltype(&::glGetIntegerv))                                                                   \
    X(GetFloatv, decltype(&::glGetFloatv))                                                                       \
    X(Enable, decltype(&::glEnable))                                                                             \
    X(Disable, decltype(&::glDisable))                                                                           \
    X(EnableClientState, decltype(&::glEnableClientState))                                                       \
    X(DisableClientState, decltype(&::glDisableClientState))                                                     \
    X(Viewport, decltype(&::glViewport))                                                                         \
    X(Scissor, decltype(&::glScissor))                                                                           \
    X(ClearColor, decltype(&::glClearColor))                                                                     \
    X(ClearDepth, decltype(&::glClearDepth))                                                                     \
    X(Clear, decltype(&::glClear))                                                                               \
    X(ColorMask, decltype(&::glColorMask))                                                                       \
    X(DepthMask, decltype(&::glDepthMask))                                                                       \
    X(DepthFunc, decltype(&::glDepthFunc))                                                                       \
    X(FrontFace, decltype(&::glFrontFace))                                                                       \
    X(MatrixMode, decltype(&::glMatrixMode))                                                                     \
    X(LoadMatrixf, decltype(&::glLoadMatrixf))                                                                   \
    X(BindTexture, decltype(&::glBindTexture))                                                                   \
    X(GenTextures, decltype(&::glGenTextures))                                                                   \
    X(DeleteTextures, decltype(&::glDeleteTextures))                                                             \
    X(TexImage2D, decltype(&::glTexImage2D))                                                                     \
    X(TexSubImage2D, decltype(&::glTexSubImage2D))                                                               \
    X(TexParameteri, decltype(&::glTexParameteri))                                                               \
    X(TexParameterf, decltype(&::glTexParameterf))                                                               \
    X(PixelStorei, decltype(&::glPixelStorei))                                                                   \
    X(ReadPixels, decltype(&::glReadPixels))                                                                     \
    X(DrawBuffer, decltype(&::glDrawBuffer))                                                                     \
    X(ReadBuffer, decltype(&::glReadBuffer))                                                                     \
    X(VertexPointer, decltype(&::glVertexPointer))                                                               \
    X(NormalPointer, decltype(&::glNormalPointer))                                                               \
    X(ColorPointer, decltype(&::glColorPointer))                                                                 \
    X(TexCoordPointer, decltype(&::glTexCoordPointer))                                                           \
    X(DrawArrays, decltype(&::glDrawArrays))                                                                     \
    X(DrawElements, decltype(&::glDrawElements))

struct gl_functions {
#define ZUK_GL_MEMBER(name, type) type name = nullptr;
    ZUK_GL_BASE_FUNCTIONS(ZUK_GL_MEMBER)
#undef ZUK_GL_MEMBER

    // Single entry points, each with its own support rule.
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC CompressedTexImage2D = nullptr;
    PFNGLGENERATEMIPMAPPROC GenerateMipmap = nullptr;

    // Shader objects (GL 2.0, or the ARB shader-object extensions under their ARB names).
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    PFNGLDETACHSHADERPROC DetachShader = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    PFNGLUNIFORM1FVPROC Uniform1fv = nullptr;
    PFNGLUNIFORM2FVPROC Uniform2fv = nullptr;
    PFNGLUNIFORM3FVPROC Uniform3fv = nullptr;
    PFNGLUNIFORM4FVPROC Uniform4fv = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC UniformMatrix4fv = nullptr;

    // Buffer objects (GL 1.5 or ARB_vertex_buffer_object) and the client texture unit.
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC BufferSubData = nullptr;
    PFNGLGETBUFFERSUBDATAPROC GetBufferSubData = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    decltype(&::glClientActiveTexture) ClientActiveTexture = nullptr;
    // Optional: GL 3.1 or ARB_draw_instanced.
    PFNGLDRAWARRAYSINSTANCEDPROC DrawArraysInstanced = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDPROC DrawElementsInstanced = nullptr;

    // Framebuffers (GL 3.0 or ARB_framebuffer_object).
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    // Optional within the group: blits and multisampled renderbuffers.
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC RenderbufferStorageMultisample = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
};

// The process-wide table.
extern gl_functions gl;

// Each loader answers whether its group can be used, fetching it on the first
// success; a failed load is tried again at the next use.
bool load_base();         // GL 1.1 core; nothing is called without it
bool load_shaders();
bool load_buffers();
bool load_framebuffers(); // also notes the window's framebuffer
bool has_instanced_draw();
bool has_multisample_targets();
bool has_active_texture();
bool has_blend_func_separate();
bool has_compressed_textures();
bool has_generate_mipmap();
bool has_s3tc();
bool has_anisotropy();

// The framebuffer bound when the framebuffer group was loaded.
GLuint window_framebuffer();

// Version and extensions of the current context, read once with the base group.
int gl_version(); // major * 10 + minor
bool has_extension(const char *name);

} // namespace zuk_render::opengl
