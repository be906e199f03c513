/*
 * Creates, refills and releases textures through the current render API. The building methods all
 * lead to build, which checks the request, updates in place where it can, and otherwise releases
 * the old texture, settles mip count and format, and creates a new one with the default filters.
 * After begin_texture_2d the pixels arrive through update_rows. Both paths use convert_to_rgba
 * when RGB or BGRA pixels must go into an RGBA texture, and format records what was really
 * created.
 */
#include "engine/render/texture.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"

#include <algorithm>
#include <cstdint>

namespace zuk_render {

namespace {

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero would
// pass that test and is excluded separately.
bool is_pot(unsigned value) { return value != 0 && (value & (value - 1)) == 0; }

// Expands 8-bit RGB or BGRA pixels of every face and mip level into RGBA. Returns
// the converted face pointers in `faces` (one per face).
bool convert_to_rgba(const void *const *source, int face_count, unsigned width, unsigned height,
                     texture_format format, int mips, zuk_memory::tmp_buffer_ref &buffer, const void *faces[6])
{
    const int levels = std::max(mips, 1);
    std::uint64_t pixels = 0;
    // Sizes halve but never drop below 1: a 4x2 image with three levels has 8 + 2 + 1 = 11 pixels,
    // so 44 bytes a face.
    for (unsigned w = width, h = height, level = 0; level < static_cast<unsigned>(levels); ++level) {
        pixels += static_cast<std::uint64_t>(w) * h;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    const std::uint64_t face_bytes = pixels * 4;
    // Checked before the cast to size_t, which could cut the byte count short on a 32-bit target.
    if (face_bytes * static_cast<std::uint64_t>(face_count) > SIZE_MAX / 2)
        return false;
    buffer.allocate(static_cast<std::size_t>(face_bytes * static_cast<std::uint64_t>(face_count)));
    auto *out = static_cast<std::uint8_t *>(buffer.get_data());
    if (!out)
        return false;
    const bool rgb = format == texture_format::color_rgb;
    for (int face = 0; face < face_count; ++face) {
        const auto *in = static_cast<const std::uint8_t *>(source[face]);
        std::uint8_t *to = out + face_bytes * static_cast<std::uint64_t>(face);
        // The returned pointers lead into buffer, so it must stay allocated until the back end has
        // been given the pixels.
        faces[face] = to;
        if (!in) {
            faces[face] = nullptr;
            continue;
        }
        // The levels of a face lie one after another without padding, so a single run over all
        // pixels converts the whole chain.
        for (std::uint64_t i = 0; i < pixels; ++i, to += 4) {
            if (rgb) {
                to[0] = in[0];
                to[1] = in[1];
                to[2] = in[2];
                to[3] = 255;
                in += 3;
            } else {
                // BGRA keeps blue first, so the first and third bytes change places.
                to[0] = in[2];
                to[1] = in[1];
                to[2] = in[0];
                to[3] = in[3];
                in += 4;
            }
        }
    }
    return true;
}

} // namespace

bool upload_fits(std::uint64_t bytes)
{
    // The budget is asked only for a back end that keeps uploads, since a refusal there also stops
    // the innermost load.
    return !get_render_api()->keeps_uploads() || zuk_memory::load_budget::fits(bytes);
}

bool texture::build_texture_2d(const void *data, unsigned w, unsigned h, texture_format f, int mips)
{
    const void *faces[1] = {data};
    return build_texture(faces, false, w, h, f, mips);
}

bool texture::begin_texture_2d(unsigned w, unsigned h, texture_format f)
{
    return build(nullptr, false, w, h, f, -1, true);
}

bool texture::update_rows(const void *rows, unsigned y, unsigned count, texture_format source, bool last)
{
    // Comparing count with height - y avoids an overflow in y + count, and testing y first keeps
    // the subtraction from wrapping. With height 10 and y 8, a count of 3 is refused because only
    // 2 rows remain.
    if (handle < 0 || cube || !rows || count == 0 || y > height || count > height - y)
        return false;
    const void *data = rows;
    zuk_memory::tmp_buffer_ref buffer;
    const void *converted[1] = {};
    if (source != format) {
        // The texture was made RGBA because the back end lacks the source's format.
        if (format != texture_format::color_rgba ||
            (source != texture_format::color_rgb && source != texture_format::color_bgra) ||
            !convert_to_rgba(&rows, 1, width, count, source, 1, buffer, converted))
            return false;
        data = converted[0];
    }
    // Only the last band passes -1, so the mip chain is made once, from the complete level.
    get_render_api()->update_texture(handle, data, 0, static_cast<int>(y), static_cast<int>(width),
                                     static_cast<int>(count), last ? -1 : 0);
    return true;
}

bool texture::build_texture(const void *const *faces, bool is_cube, unsigned w, unsigned h, texture_format f,
                            int mips)
{
    return build(faces, is_cube, w, h, f, mips, false);
}

// Every false return leaves the object released, with handle -1: the early checks release it
// themselves, and the later ones come after the release that precedes creation.
bool texture::build(const void *const *faces, bool is_cube, unsigned w, unsigned h, texture_format f, int mips,
                    bool rows_follow)
{
    render_api_interface *api = get_render_api();
    if (w == 0 || h == 0) {
        zuk_log::get_log() << "Unable to build texture: invalid width or height\n";
        release();
        return false;
    }
    const unsigned max_dimension = api->get_max_texture_dimension();
    if (w > max_dimension || h > max_dimension) {
        zuk_log::get_log() << "Unable to build texture: width or height is too high, maximum is " << max_dimension
                           << "\n";
        release();
        return false;
    }
    if (is_cube && w != h) {
        release();
        return false;
    }
    const void *data = faces ? faces[0] : nullptr;
    if (is_compressed_format(f) && (!data || mips == 0)) {
        zuk_log::get_log() << "Unable to build texture: compressed format with invalid data\n";
        release();
        return false;
    }
    // Only the 8-bit colour formats may ask for a generated mip chain.
    if (static_cast<int>(f) >= 4 && mips < 0)
        mips = 1;
    const bool pot = is_pot(w) && is_pot(h);
    if (is_pvrtc_format(f) && w != h && pot) {
        zuk_log::get_log() << "Unable to build texture: pvr compression supports only square pot textures\n";
        release();
        return false;
    }

    // Updating in place keeps the handle, so copies of this object stay valid, and the filter and
    // wrap settings are not reset. The test uses the caller's format: RGB pixels that were stored
    // as RGBA do not match and take the full path.
    if (!is_cube && !cube && handle >= 0 && width == w && height == h && format == f && data) {
        api->update_texture(handle, data, 0, 0, static_cast<int>(w), static_cast<int>(h), -1);
        return true;
    }

    release();
    // A 256x256 colour texture begun for bands keeps its -1 and gets a generated chain, while a
    // 300x200 one is cut to a single level.
    if (!data && !rows_follow)
        mips = 0;
    else if (!pot)
        mips = 1;

    const int face_count = is_cube ? 6 : 1;
    const void *converted[6] = {};
    const void *const *source = faces;
    zuk_memory::tmp_buffer_ref buffer;
    if (!api->is_texture_format_supported(f)) {
        // Empty depth storage can move to depth32, but depth pixels that were supplied are not
        // converted.
        if (f == texture_format::depth24) {
            if (data)
                return false;
            f = texture_format::depth32;
        } else if (f == texture_format::color_rgb || f == texture_format::color_bgra) {
            if (!api->is_texture_format_supported(texture_format::color_rgba))
                return false;
            if (data) {
                if (!convert_to_rgba(faces, face_count, w, h, f, mips, buffer, converted))
                    return false;
                // Both have to be redirected: cube maps are created from source, 2-D textures from
                // data.
                source = converted;
                data = converted[0];
            }
            f = texture_format::color_rgba;
        } else {
            zuk_log::get_log() << "Unable to build texture: unsupported format\n";
            return false;
        }
    }

    // Bands are decoded one by one after this: a back end that keeps every band must have
    // room for the whole level before the first is decoded.
    if (rows_follow && !upload_fits(std::uint64_t(w) * h * static_cast<std::uint64_t>(texture_format_bits(f)) / 8))
        return false;

    const int created = is_cube ? api->create_cubemap(source, static_cast<int>(w), f, mips)
                                : api->create_texture(data, static_cast<int>(w), static_cast<int>(h), f, mips);
    // Not earlier, because the create call above may read the converted pixels from this buffer.
    buffer.free();
    if (created < 0)
        return false;

    handle = created;
    width = w;
    height = h;
    // May differ from the requested format; update_rows compares against it to decide whether a
    // band needs converting.
    format = f;
    cube = is_cube;
    const texture_defaults &defaults = get_texture_defaults();
    min_filter = defaults.min_filter;
    mag_filter = defaults.mag_filter;
    mip_filter = defaults.mip_filter;
    anisotropy = defaults.anisotropy;
    api->set_texture_filter(handle, min_filter, mag_filter, mip_filter, anisotropy);
    if (!cube) {
        const wrap_mode mode = pot ? wrap_mode::repeat : wrap_mode::clamp;
        api->set_texture_wrap(handle, mode, mode);
    }
    return true;
}

void texture::set_wrap(wrap_mode s, wrap_mode t)
{
    if (handle < 0 || cube)
        return;
    if (is_pot(width) && is_pot(height))
        get_render_api()->set_texture_wrap(handle, s, t);
    else
        get_render_api()->set_texture_wrap(handle, wrap_mode::clamp, wrap_mode::clamp);
}

void texture::release()
{
    if (handle >= 0) {
        get_render_api()->remove_texture(handle);
        // Layers still naming the handle are cleared, so that later draws do not refer to a
        // removed texture. This must precede the reset below, which loses the handle.
        for (int &layer : get_current_state().textures)
            if (layer == handle)
                layer = -1;
    }
    *this = texture{};
}

} // namespace zuk_render
