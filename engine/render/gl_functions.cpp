/*
 * Looks up OpenGL functions at run time, fills the shared table `gl` with them and remembers which
 * groups the context offers. load_base comes first, as it reads the version and extension list by
 * which names are chosen; the other loaders call it themselves, and the has_ queries for a feature
 * call the loader they need. A group's flag is set once its required functions are found, so later
 * calls return at once and a failed load is tried again. A context must be current when a loader
 * does its work.
 */
#include "engine/render/gl_functions.h"

#include "engine/log/log.h"
#include "platform/gl_proc.h"

#include <cstring>
#include <string>

namespace zuk_render::opengl {

gl_functions gl;

namespace {

// Shared by the loaders and queries. `instanced` and `multisample` are optional parts that may be
// missing although their group, buffers or framebuffers, has loaded.
struct support {
    bool base = false;
    bool shaders = false;
    bool buffers = false;
    bool framebuffers = false;
    bool instanced = false;
    bool multisample = false;
    int version = 0;
    std::string extensions; // space separated, with a space at each end
    GLuint window_framebuffer = 0;
};

support &loaded()
{
    static support s;
    return s;
}

template <typename T> bool fetch(T &slot, const char *name)
{
    // pick answers null for a function the context does not offer; the slot then becomes null,
    // which queries such as has_active_texture test.
    if (!name) {
        zuk_log::get_log() << "invalid extension name\n";
        slot = nullptr;
        return false;
    }
    slot = reinterpret_cast<T>(platform::gl_get_proc_address(name));
    return slot != nullptr;
}

// Picks the core name from the given version on, else the extension's name when
// the extension is listed; null when neither applies.
const char *pick(int core_version, const char *core_name, const char *extension, const char *extension_name)
{
    // A version 12 context listing GL_ARB_multitexture gets glActiveTextureARB, a version 13 one
    // glActiveTexture. Support is decided here because some platforms return a pointer even for
    // functions the context lacks.
    if (gl_version() >= core_version)
        return core_name;
    if (extension && has_extension(extension))
        return extension_name;
    return nullptr;
}

int parse_version(const char *text)
{
    if (!text)
        return 0;
    // The result is major times ten plus the first minor digit: "3.3.0" gives 33. Text that does
    // not start with a digit gives 0, as null does, and load_base refuses that.
    int major = 0, minor = 0;
    const char *p = text;
    while (*p >= '0' && *p <= '9')
        major = major * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        if (*p >= '0' && *p <= '9')
            minor = *p - '0';
    }
    return major * 10 + minor;
}

void read_extensions(support &s)
{
    // Not `= " "`: gcc 12 misreads that assignment as an overlapping copy (-Wrestrict).
    s.extensions.assign(1, ' ');
    const GLubyte *all = gl.GetString(GL_EXTENSIONS);
    if (all) {
        s.extensions += reinterpret_cast<const char *>(all);
        s.extensions += ' ';
        return;
    }
    // A core context lists them one at a time.
    PFNGLGETSTRINGIPROC get_stringi = nullptr;
    // glGetStringi exists from 3.0 on. Without it the list stays a lone space and no extension is
    // found.
    if (s.version < 30 || !fetch(get_stringi, "glGetStringi"))
        return;
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        if (const GLubyte *name = get_stringi(GL_EXTENSIONS, static_cast<GLuint>(i))) {
            s.extensions += reinterpret_cast<const char *>(name);
            s.extensions += ' ';
        }
    }
}

} // namespace

int gl_version() { return loaded().version; }

bool has_extension(const char *name)
{
    if (!name || !*name)
        return false;
    // The spaces make the search match whole names: GL_EXT_texture must not be found inside
    // GL_EXT_texture_compression_s3tc.
    const std::string token = std::string(" ") + name + " ";
    return loaded().extensions.find(token) != std::string::npos;
}

bool load_base()
{
    support &s = loaded();
    if (s.base)
        return true;
    bool ok = true;
// fetch stands before `&& ok` so that it still runs for the remaining functions after one was
// missing.
#define ZUK_GL_FETCH(name, type) ok = fetch(gl.name, "gl" #name) && ok;
    ZUK_GL_BASE_FUNCTIONS(ZUK_GL_FETCH)
#undef ZUK_GL_FETCH
    if (!ok)
        return false;
    // No current context answers no version.
    s.version = parse_version(reinterpret_cast<const char *>(gl.GetString(GL_VERSION)));
    if (s.version < 11)
        return false;
    // Needs s.version, and must come before the pick calls below, which search the list.
    read_extensions(s);

    // From here on the functions are optional: a missing one leaves a null slot and does not fail
    // the load.
    fetch(gl.ActiveTexture, pick(13, "glActiveTexture", "GL_ARB_multitexture", "glActiveTextureARB"));
    fetch(gl.BlendFuncSeparate,
          pick(14, "glBlendFuncSeparate", "GL_EXT_blend_func_separate", "glBlendFuncSeparateEXT"));
    fetch(gl.CompressedTexImage2D,
          pick(13, "glCompressedTexImage2D", "GL_ARB_texture_compression", "glCompressedTexImage2DARB"));
    const char *mipmap = pick(30, "glGenerateMipmap", "GL_ARB_framebuffer_object", "glGenerateMipmap");
    // The ARB extension uses the core name, the EXT one has its own; pick takes a single
    // extension, so the second is tried here.
    if (!mipmap && has_extension("GL_EXT_framebuffer_object"))
        mipmap = "glGenerateMipmapEXT";
    fetch(gl.GenerateMipmap, mipmap);
    s.base = true;
    return true;
}

bool load_shaders()
{
    support &s = loaded();
    if (s.shaders)
        return true;
    if (!load_base())
        return false;
    struct entry {
        void **slot;
        const char *core;
        const char *arb;
    };
    // The ARB extension has one object type for shaders and programs, so several core functions
    // share an ARB one, such as glDeleteObjectARB for both deletes.
    const entry entries[] = {
        {reinterpret_cast<void **>(&gl.CreateProgram), "glCreateProgram", "glCreateProgramObjectARB"},
        {reinterpret_cast<void **>(&gl.CreateShader), "glCreateShader", "glCreateShaderObjectARB"},
        {reinterpret_cast<void **>(&gl.ShaderSource), "glShaderSource", "glShaderSourceARB"},
        {reinterpret_cast<void **>(&gl.CompileShader), "glCompileShader", "glCompileShaderARB"},
        {reinterpret_cast<void **>(&gl.AttachShader), "glAttachShader", "glAttachObjectARB"},
        {reinterpret_cast<void **>(&gl.DetachShader), "glDetachShader", "glDetachObjectARB"},
        {reinterpret_cast<void **>(&gl.DeleteShader), "glDeleteShader", "glDeleteObjectARB"},
        {reinterpret_cast<void **>(&gl.DeleteProgram), "glDeleteProgram", "glDeleteObjectARB"},
        {reinterpret_cast<void **>(&gl.LinkProgram), "glLinkProgram", "glLinkProgramARB"},
        {reinterpret_cast<void **>(&gl.UseProgram), "glUseProgram", "glUseProgramObjectARB"},
        {reinterpret_cast<void **>(&gl.GetShaderiv), "glGetShaderiv", "glGetObjectParameterivARB"},
        {reinterpret_cast<void **>(&gl.GetProgramiv), "glGetProgramiv", "glGetObjectParameterivARB"},
        {reinterpret_cast<void **>(&gl.GetShaderInfoLog), "glGetShaderInfoLog", "glGetInfoLogARB"},
        {reinterpret_cast<void **>(&gl.GetProgramInfoLog), "glGetProgramInfoLog", "glGetInfoLogARB"},
        {reinterpret_cast<void **>(&gl.GetUniformLocation), "glGetUniformLocation", "glGetUniformLocationARB"},
        {reinterpret_cast<void **>(&gl.Uniform1i), "glUniform1i", "glUniform1iARB"},
        {reinterpret_cast<void **>(&gl.Uniform1fv), "glUniform1fv", "glUniform1fvARB"},
        {reinterpret_cast<void **>(&gl.Uniform2fv), "glUniform2fv", "glUniform2fvARB"},
        {reinterpret_cast<void **>(&gl.Uniform3fv), "glUniform3fv", "glUniform3fvARB"},
        {reinterpret_cast<void **>(&gl.Uniform4fv), "glUniform4fv", "glUniform4fvARB"},
        {reinterpret_cast<void **>(&gl.UniformMatrix4fv), "glUniformMatrix4fv", "glUniformMatrix4fvARB"},
    };
    // One family serves the whole table, so ARB and core calls are not mixed on the same objects.
    bool core = gl_version() >= 20;
    if (!core && !(has_extension("GL_ARB_shader_objects") && has_extension("GL_ARB_vertex_shader") &&
                   has_extension("GL_ARB_fragment_shader")))
        return false;
    for (const entry &e : entries) {
        // The ARB functions share the core signatures (a handle is an unsigned int here).
        platform::gl_proc proc = platform::gl_get_proc_address(core ? e.core : e.arb);
        // Slots filled so far stay set but s.shaders does not, so the flag, not a slot, tells
        // whether the group is usable.
        if (!proc)
            return false;
        // Copies the pointer's bytes, since the slot is really a function pointer and writing it
        // as a void * would break the aliasing rules.
        std::memcpy(e.slot, &proc, sizeof proc);
    }
    s.shaders = true;
    return true;
}

bool load_buffers()
{
    support &s = loaded();
    if (s.buffers)
        return true;
    if (!load_base())
        return false;
    const bool core = gl_version() >= 15;
    if (!core && !has_extension("GL_ARB_vertex_buffer_object"))
        return false;
    // The ARB names are the core ones plus a suffix: glGenBuffers becomes glGenBuffersARB.
    const char *suffix = core ? "" : "ARB";
    auto name = [suffix](const char *base) { return std::string(base) + suffix; };
    if (!fetch(gl.GenBuffers, name("glGenBuffers").c_str()) || !fetch(gl.BindBuffer, name("glBindBuffer").c_str()) ||
        !fetch(gl.BufferData, name("glBufferData").c_str()) ||
        !fetch(gl.BufferSubData, name("glBufferSubData").c_str()) ||
        !fetch(gl.GetBufferSubData, name("glGetBufferSubData").c_str()) ||
        !fetch(gl.DeleteBuffers, name("glDeleteBuffers").c_str()) ||
        !fetch(gl.ClientActiveTexture,
               pick(13, "glClientActiveTexture", "GL_ARB_multitexture", "glClientActiveTextureARB")))
        return false;

    // Instanced drawing is optional: without it the group still loads and has_instanced_draw
    // answers false.
    const bool instanced_core = gl_version() >= 31;
    if (instanced_core || has_extension("GL_ARB_draw_instanced")) {
        s.instanced = fetch(gl.DrawArraysInstanced, instanced_core ? "glDrawArraysInstanced" : "glDrawArraysInstancedARB") &&
                      fetch(gl.DrawElementsInstanced,
                            instanced_core ? "glDrawElementsInstanced" : "glDrawElementsInstancedARB");
    }
    s.buffers = true;
    return true;
}

bool load_framebuffers()
{
    support &s = loaded();
    if (s.framebuffers)
        return true;
    if (!load_base())
        return false;
    // GL_ARB_framebuffer_object defines the same unsuffixed names as 3.0, so one set of names
    // serves both.
    if (gl_version() < 30 && !has_extension("GL_ARB_framebuffer_object"))
        return false;
    if (!fetch(gl.GenFramebuffers, "glGenFramebuffers") || !fetch(gl.BindFramebuffer, "glBindFramebuffer") ||
        !fetch(gl.DeleteFramebuffers, "glDeleteFramebuffers") ||
        !fetch(gl.FramebufferTexture2D, "glFramebufferTexture2D") ||
        !fetch(gl.CheckFramebufferStatus, "glCheckFramebufferStatus"))
        return false;
    // Multisampling needs all six functions; if one is missing it stays off while plain
    // framebuffers still load.
    bool multisample = fetch(gl.BlitFramebuffer, "glBlitFramebuffer");
    multisample = fetch(gl.GenRenderbuffers, "glGenRenderbuffers") && multisample;
    multisample = fetch(gl.BindRenderbuffer, "glBindRenderbuffer") && multisample;
    multisample = fetch(gl.DeleteRenderbuffers, "glDeleteRenderbuffers") && multisample;
    multisample = fetch(gl.RenderbufferStorageMultisample, "glRenderbufferStorageMultisample") && multisample;
    multisample = fetch(gl.FramebufferRenderbuffer, "glFramebufferRenderbuffer") && multisample;
    s.multisample = multisample;

    // The window's framebuffer is not 0 on every platform, so the one bound now is remembered.
    // This must run before the program binds a framebuffer of its own, which would otherwise be
    // taken for the window's.
    GLint bound = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    s.window_framebuffer = static_cast<GLuint>(bound);
    s.framebuffers = true;
    return true;
}

bool has_instanced_draw() { return load_buffers() && loaded().instanced; }
bool has_multisample_targets() { return load_framebuffers() && loaded().multisample; }
bool has_active_texture() { return load_base() && gl.ActiveTexture; }
bool has_blend_func_separate() { return load_base() && gl.BlendFuncSeparate; }
bool has_compressed_textures() { return load_base() && gl.CompressedTexImage2D; }
bool has_generate_mipmap() { return load_base() && gl.GenerateMipmap; }
bool has_s3tc() { return load_base() && has_extension("GL_EXT_texture_compression_s3tc"); }
bool has_anisotropy()
{
    // Anisotropic filtering became core in 4.6; before that either extension offers it.
    return load_base() && (gl_version() >= 46 || has_extension("GL_EXT_texture_filter_anisotropic") ||
                           has_extension("GL_ARB_texture_filter_anisotropic"));
}

// Stays 0 until load_framebuffers has succeeded.
GLuint window_framebuffer() { return loaded().window_framebuffer; }

} // namespace zuk_render::opengl
