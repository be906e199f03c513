// Textures of the OpenGL back end: 2-D and cube, with their mip chains.

#include "engine/log/log.h"
#include "engine/render/opengl_state.h"
#include "engine/render/render_opengl.h"

#include <algorithm>
#include <cstring>
#include <climits>
#include <cstdint>
#include <vector>

namespace zuk_render {

using namespace opengl;

namespace {

// The first field is how GL stores the texels; the other two describe the caller's pixels.
// Compressed forms have type 0, as their upload call takes no pixel type.
struct gl_format {
    GLenum internal_format;
    GLenum format;
    GLenum type;
};

// GL forms of the format codes that have one (0 to 12).
constexpr gl_format gl_formats[] = {
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_RGB32F, GL_RGB, GL_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
    {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0},
};
// The table is indexed by the format code, so its rows must stay in the order of the enum.
static_assert(sizeof gl_formats / sizeof gl_formats[0] == static_cast<int>(texture_format::dxt5) + 1,
              "one GL form per format code up to dxt5");

// Must pass before gl_formats is indexed, since a code outside the range would read past the
// table.
bool has_gl_form(texture_format format)
{
    const int code = static_cast<int>(format);
    return code >= 0 && code <= static_cast<int>(texture_format::dxt5);
}

bool is_dxt(texture_format format)
{
    return format == texture_format::dxt1 || format == texture_format::dxt3 || format == texture_format::dxt5;
}

// Rows of this many pixels are not a whole number of 4-byte words.
bool needs_byte_alignment(texture_format format, int width)
{
    // With 24-bit pixels, a row of 5 has 120 bits and 120 % 32 = 24, so it needs byte alignment; a
    // row of 4 has 96 bits and does not. The product is 64-bit so that a large width cannot
    // overflow it.
    return (std::int64_t{texture_format_bits(format)} * width) % 32 != 0;
}

// Bytes per pixel that a read-back of the texture writes.
int read_pixel_bytes(const texture_entry &t)
{
    // Formats not named below count as one component. GL_RGB bytes take 3 bytes per pixel, GL_RGBA
    // floats 4 * 4 = 16.
    int components = 1;
    if (t.format == GL_RGB)
        components = 3;
    else if (t.format == GL_RGBA || t.format == GL_BGRA || is_compressed_format(t.code))
        components = 4;
    return t.type == GL_FLOAT ? components * 4 : components;
}

void set_unpack_alignment(GLint alignment) { gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment); }

} // namespace

void opengl::texture_entry::release()
{
    if (name)
        gl.DeleteTextures(1, &name);
    name = 0;
}

bool render_opengl::is_texture_format_supported(texture_format format)
{
    // Compressed formats depend on what the driver offers, the others only on having a row in the
    // table.
    if (is_dxt(format))
        return has_s3tc() && has_compressed_textures();
    return has_gl_form(format);
}

int render_opengl::create_texture(const void *data, int width, int height, const texture_format &format,
                                  int mip_count)
{
    // A 2-D texture takes the cube's path as a list of one face. Null data is allowed and gives
    // storage with undefined contents.
    const void *faces[1] = {data};
    return create_texture_faces(faces, 1, width, height, format, mip_count);
}

int render_opengl::create_cubemap(const void *const *faces, int size, const texture_format &format, int mip_count)
{
    // A null list becomes six null faces, so the shared code can index it without a test.
    const void *none[6] = {};
    return create_texture_faces(faces ? faces : none, 6, size, size, format, mip_count);
}

// Creates the texture and uploads its levels. A mip_count above 1 means that many levels packed
// one after another in the data of a face; 0 and 1 mean a single level; a negative count means GL
// builds the chain from level 0.
int render_opengl::create_texture_faces(const void *const *faces, int face_count, int width, int height,
                                        texture_format format, int mip_count)
{
    // Failures are found before a handle is taken, so returning -1 leaves nothing to clean up.
    if (!load_base())
        return -1;
    if (!has_gl_form(format)) {
        zuk_log::get_log() << "Unsupported texture format " << static_cast<int>(format) << "\n";
        return -1;
    }
    if (width < 1 || height < 1) {
        zuk_log::get_log() << "Invalid texture size " << width << "x" << height << "\n";
        return -1;
    }
    const int handle = textures().take();
    texture_entry *entry = textures().get(handle);
    gl.GenTextures(1, &entry->name);
    entry->target = face_count == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    entry->code = format;
    const gl_format &form = gl_formats[static_cast<int>(format)];
    entry->internal_format = form.internal_format;
    entry->format = form.format;
    entry->type = form.type;
    entry->has_mipmaps = mip_count > 1 || mip_count < 0;
    // The TexParameter and TexImage calls below act on the bound texture, so the binding has to
    // come first.
    bind_texture(0, handle);

    // A negative count gives 1 here, as only level 0 comes from the caller.
    const int levels = std::max(mip_count, 1);
    const bool compressed = is_compressed_format(format);
    bool byte_rows = false;
    // Smaller levels can need byte alignment when the first does not. With 24-bit pixels and a
    // width of 4, level 0 has 96-bit rows, but level 1 is 2 wide and 48 % 32 = 16.
    for (int level = 0, w = width; level < levels && !compressed; ++level, w = std::max(w / 2, 1))
        byte_rows = byte_rows || needs_byte_alignment(format, w);
    if (byte_rows)
        set_unpack_alignment(1);

    // Clamping keeps filtering at a face's border from wrapping round to its opposite edge.
    if (entry->target == GL_TEXTURE_CUBE_MAP) {
        gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    // A chain stops where the data stops; a single level is complete on its own
    // even before a filter without mipmaps is chosen.
    if (mip_count >= 0)
        gl.TexParameteri(entry->target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // Without data there is nothing to make the chain from yet: the update that brings the
    // last rows makes it.
    bool any_data = false;
    for (int face = 0; face < face_count; ++face)
        any_data = any_data || faces[face];
    const bool generate = mip_count < 0 && any_data;
    // While this is on, GL rebuilds the chain whenever level 0 is written, so it has to be set
    // before the uploads.
    if (generate)
        gl.TexParameteri(entry->target, GL_GENERATE_MIPMAP, GL_TRUE);

    for (int face = 0; face < face_count; ++face) {
        // GL numbers the six face targets in a row from +X, so faces must come in the order +X,
        // -X, +Y, -Y, +Z, -Z.
        const GLenum target = face_count == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
        const unsigned char *level_data = static_cast<const unsigned char *>(faces[face]);
        int w = width, h = height;
        for (int level = 0; level < levels; ++level) {
            // This is both the image size the compressed upload needs and the step to the next
            // level's data.
            const std::uint64_t size = texture_level_size(format, w, h);
            if (!compressed) {
                gl.TexImage2D(target, level, static_cast<GLint>(form.internal_format), w, h, 0, form.format, form.type,
                              level_data);
            } else if (gl.CompressedTexImage2D && size <= INT_MAX) {
                // GL takes the size as a signed int, hence the INT_MAX limit tested above.
                gl.CompressedTexImage2D(target, level, form.internal_format, w, h, 0, static_cast<GLsizei>(size),
                                        level_data);
            }
            // A null pointer must stay null, so that later levels also get storage without data.
            if (level_data)
                level_data += size;
            // Sides halve down to 1 and stay there: 8x2 is followed by 4x1, 2x1 and 1x1.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
    }

    // 4 is GL's default alignment, and uploads that do not set their own rely on it.
    if (byte_rows)
        set_unpack_alignment(4);
    // Switched off again so that a later write to level 0 rebuilds the chain only when
    // update_texture asks for it.
    if (generate)
        gl.TexParameteri(entry->target, GL_GENERATE_MIPMAP, GL_FALSE);
    return handle;
}

// Replaces a rectangle of one level. A negative mip writes level 0 and, on a texture with mipmaps,
// rebuilds the chain; 0 or more writes that level and leaves the others alone. Compressed textures
// are ignored.
void render_opengl::update_texture(int texture, const void *data, int x, int y, int width, int height, int mip)
{
    texture_entry *entry = textures().get(texture);
    if (!entry || !data || width < 1 || height < 1 || is_compressed_format(entry->code))
        return;
    bind_texture(0, texture);
    const bool generate = entry->has_mipmaps && mip < 0;
    if (generate)
        gl.TexParameteri(entry->target, GL_GENERATE_MIPMAP, GL_TRUE);
    // The caller's rows are tightly packed.
    const bool byte_rows = needs_byte_alignment(entry->code, width);
    if (byte_rows)
        set_unpack_alignment(1);
    gl.TexSubImage2D(entry->target, std::max(mip, 0), x, y, width, height, entry->format, entry->type, data);
    // Back to the default that the rest of the code counts on.
    if (byte_rows)
        set_unpack_alignment(4);
    if (generate)
        gl.TexParameteri(entry->target, GL_GENERATE_MIPMAP, GL_FALSE);
}

// Sets the two coordinates independently. The third one of a cube map keeps the clamping chosen at
// creation.
void render_opengl::set_texture_wrap(int texture, wrap_mode s, wrap_mode t)
{
    texture_entry *entry = textures().get(texture);
    if (!entry)
        return;
    bind_texture(0, texture);
    const GLenum names[2] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
    const wrap_mode modes[2] = {s, t};
    for (int i = 0; i < 2; ++i) {
        switch (modes[i]) {
        case wrap_mode::clamp: gl.TexParameteri(entry->target, names[i], GL_CLAMP_TO_EDGE); break;
        case wrap_mode::repeat: gl.TexParameteri(entry->target, names[i], GL_REPEAT); break;
        case wrap_mode::mirrored_repeat: gl.TexParameteri(entry->target, names[i], GL_MIRRORED_REPEAT); break;
        default: break; // unknown modes leave the coordinate alone
        }
    }
}

void render_opengl::set_texture_filter(int texture, int minification, int magnification, int mip, int anisotropy)
{
    texture_entry *entry = textures().get(texture);
    if (!entry)
        return;
    state_cache &c = cache();
    // A negative value means the limit has not been asked for yet. It is worked out once and is at
    // least 1 afterwards, so the driver is not queried again.
    if (c.max_anisotropy < 0) {
        GLfloat most = 1.0f;
        // Mesa's software rasterisers filter anisotropically in software, which near the
        // horizon costs seconds per frame: they filter isotropically instead.
        const char *renderer = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
        const bool software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
        if (has_anisotropy() && !software)
            gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        c.max_anisotropy = std::max(static_cast<GLint>(most), 1);
    }
    bind_texture(0, texture);
    if (has_anisotropy()) {
        // GL rejects values below 1, so a request of 0 becomes 1. With a limit of 16, a request of
        // 32 becomes 16.
        const int limited = std::clamp(anisotropy, 1, static_cast<int>(c.max_anisotropy));
        gl.TexParameterf(entry->target, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<GLfloat>(limited));
    }
    gl.TexParameteri(entry->target, GL_TEXTURE_MAG_FILTER, magnification ? GL_LINEAR : GL_NEAREST);
    // minification chooses linear or nearest within a level, and mip chooses whether two levels
    // are blended or the nearer one is taken. Without mipmaps, mip has no effect.
    GLint min_filter;
    if (!entry->has_mipmaps)
        min_filter = minification ? GL_LINEAR : GL_NEAREST;
    else if (mip)
        min_filter = minification ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    else
        min_filter = minification ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    gl.TexParameteri(entry->target, GL_TEXTURE_MIN_FILTER, min_filter);
}

// Attaches the texture to a temporary framebuffer and reads its pixels from there, level 0 only.
// For a cube map the same rectangle is read from the six faces in turn, so out needs room for all
// of them.
bool render_opengl::get_texture_data(int texture, int x, int y, int width, int height, void *out)
{
    texture_entry *entry = textures().get(texture);
    if (!entry || !out || width < 1 || height < 1 || is_dxt(entry->code) || !load_framebuffers())
        return false;
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Rows are written tightly packed into out.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // A 2x2 rectangle of 4-byte pixels takes 16 bytes per face, so a cube map writes 96 bytes,
    // with face 3 starting at byte 48.
    const std::size_t face_bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(read_pixel_bytes(*entry));
    const int faces = entry->target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    bool complete = true;
    for (int face = 0; face < faces && complete; ++face) {
        const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, entry->name, 0);
        // The driver decides whether this format can be a colour attachment. The first refusal
        // ends the loop, and nothing is read for that face.
        complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete)
            gl.ReadPixels(x, y, width, height, entry->format, entry->type,
                          static_cast<unsigned char *>(out) + face_bytes * static_cast<std::size_t>(face));
    }
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // The window's framebuffer is bound whatever target was in use before, which is why the cached
    // target must be made invalid below.
    gl.BindFramebuffer(GL_FRAMEBUFFER, window_framebuffer());
    gl.DeleteFramebuffers(1, &framebuffer);
    // The next viewport application binds its target again.
    cache().viewport.target = INT_MIN;
    if (!complete)
        zuk_log::get_log() << "Unable to read texture " << texture << ": it cannot be a colour attachment\n";
    return complete;
}

void render_opengl::remove_texture(int texture)
{
    texture_entry *entry = textures().get(texture);
    if (!entry)
        return;
    state_cache &c = cache();
    // One texture may sit on several layers, so the loop does not stop at the first match.
    for (int layer = 0; layer < max_texture_layers; ++layer) {
        if (c.layer_textures[layer] != texture)
            continue;
        // Handles can be given out again, and a stale entry would make a new texture look already
        // bound.
        c.layer_textures[layer] = -1;
        // BindTexture acts on the active unit, so the layer has to be made active first. Without
        // ActiveTexture no switch is possible, and only the active layer is unbound.
        if (layer != c.active_layer && gl.ActiveTexture) {
            gl.ActiveTexture(GL_TEXTURE0 + layer);
            c.active_layer = layer;
        }
        if (layer == c.active_layer)
            gl.BindTexture(entry->target, 0);
    }
    textures().give_back(texture);
}

} // namespace zuk_render
