/*
 * Turns the bytes of TGA, DDS and KTX files, or raw pixels from a caller, into textures held by
 * reference-counted payloads. Each loader gets a payload and the file's buffer, rejects bytes that
 * are not its format, brings the pixels into a layout the renderer takes, builds the texture and
 * then applies the wrap and anisotropy settings embedded in the same buffer. Settings come last
 * because they act on the handle the build creates. The buffer is working space too: KTX levels
 * and blue-first DDS pixels are rearranged in place. For drawing, a handle only writes its texture
 * number into the current render state.
 */
#include "engine/scene/texture.h"

#include "engine/formats/dds_file.h"
#include "engine/formats/image_meta.h"
#include "engine/formats/ktx_file.h"
#include "engine/formats/tga_file.h"
#include "engine/log/log.h"
#include "engine/memory/memory_reader.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/texture.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace zuk_scene {
namespace {

using zuk_render::texture_format;

// The most of a decoded TGA held at once; larger images go up in bands of rows this size.
constexpr std::uint64_t tga_band_bytes = std::uint64_t(4) << 20;

// Log lines stream the file name, and a null character pointer must not reach a stream.
const char *text_or_null(const char *name) { return name ? name : "NULL"; }

// There is no default case, so a compiler that checks enum switches can report a newly added pixel
// format that has no mapping here.
texture_format ktx_render_format(zuk_formats::ktx_file::pixel_format pf)
{
    using pixel_format = zuk_formats::ktx_file::pixel_format;
    switch (pf) {
    case pixel_format::rgb: return texture_format::color_rgb;
    case pixel_format::rgba: return texture_format::color_rgba;
    case pixel_format::bgra: return texture_format::color_bgra;
    case pixel_format::etc1: return texture_format::etc1;
    case pixel_format::etc2: return texture_format::etc2;
    case pixel_format::etc2_eac: return texture_format::etc2_eac;
    case pixel_format::etc2_a1: return texture_format::etc2_a1;
    case pixel_format::pvr_rgb2b: return texture_format::pvr_rgb2b;
    case pixel_format::pvr_rgb4b: return texture_format::pvr_rgb4b;
    case pixel_format::pvr_rgba2b: return texture_format::pvr_rgba2b;
    case pixel_format::pvr_rgba4b: return texture_format::pvr_rgba4b;
    }
    // Reached only by a value that no case names.
    return texture_format::color_rgba;
}

// Matching is exact and case-sensitive: "Repeat" or an empty value ends up as clamp.
zuk_render::wrap_mode wrap_from(const std::string &value)
{
    if (value == "repeat")
        return zuk_render::wrap_mode::repeat;
    if (value == "mirror")
        return zuk_render::wrap_mode::mirrored_repeat;
    return zuk_render::wrap_mode::clamp;
}

// Offset of a pointer into the buffer, for writing where a reader saw const data.
std::uint8_t *writable(zuk_memory::tmp_buffer_ref &data, const std::uint8_t *inside)
{
    // The pointer passed in must lie inside this same buffer, because subtracting pointers into
    // different buffers is undefined. Going through the offset yields a mutable pointer without
    // casting const away.
    auto *start = static_cast<std::uint8_t *>(data.get_data());
    return start + (inside - start);
}

} // namespace

texture_internal &texture_internal::operator=(const texture_internal &other)
{
    ref = other.ref; // sharing the same entry again keeps it
    // The layer travels with the copy, so a copy starts with the layer its source was last set on,
    // even though it has not been set itself.
    last_layer = other.last_layer;
    return *this;
}

// Each function decides for itself whether the bytes are its own. DDS and KTX check a signature,
// while TGA has only a plausible header to go by; all three turn foreign bytes down without
// logging.
void default_load_functions<shared_texture>::add()
{
    texture_internal::register_load_function(&texture_internal::load_tga);
    texture_internal::register_load_function(&texture_internal::load_dds);
    texture_internal::register_load_function(&texture_internal::load_ktx);
}

bool texture_internal::load(const char *name) { return scene_shared<shared_texture>::load(name); }

bool texture_internal::build(const void *data, unsigned width, unsigned height, texture_format format)
{
    // The payload is rebuilt in place only when this handle is the sole holder of an unnamed
    // entry. With a count of 2 the other holder would see its pixels change, and a named entry
    // would hand the new pixels to whoever next asks for that file, so both cases move to a fresh
    // entry.
    if (ref.empty() || ref.get_ref_count() != 1 || ref.get_name()) {
        release();
        ref = get_resources_manager().create();
        if (ref.empty())
            return false;
    }
    // As in the DDS loader, -1 in place of a level count asks for generated mipmaps.
    return ref.get()->build_texture_2d(data, width, height, format, -1);
}

// Records the texture for a layer in the current render state; no render API call is made here. A
// layer at or past the limit leaves the state untouched but is still remembered in last_layer.
bool texture_internal::set(unsigned layer)
{
    zuk_render::render_state &state = zuk_render::get_current_state();
    if (ref.empty()) {
        // An empty handle clears the layer, so the texture set there before does not stay in use.
        if (layer < zuk_render::max_texture_layers)
            state.textures[layer] = -1;
        return false;
    }
    last_layer = static_cast<int>(layer);
    if (layer < zuk_render::max_texture_layers)
        state.textures[layer] = ref.get()->handle;
    return true;
}

// One object serves every caller. It is released on each call because an earlier caller may have
// loaded or built something through the reference it received.
texture_internal &texture_internal::get_empty()
{
    static texture_internal empty;
    empty.release();
    return empty;
}

bool texture_internal::load_ktx(shared_texture &payload, zuk_memory::tmp_buffer_ref &data, const char *name)
{
    const std::size_t size = data.get_size();
    const auto *bytes = static_cast<const std::uint8_t *>(data.get_data());
    // The letters of the signature start at byte 1. The size test comes first so that the
    // comparison stays inside the buffer.
    if (!bytes || size <= 11 || std::memcmp(bytes + 1, "KTX ", 4) != 0)
        return false;
    zuk_formats::ktx_file ktx;
    const std::size_t header = ktx.decode_header(bytes, size);
    if (header == 0) {
        zuk_log::get_log() << "unable to load ktx: invalid or unsupported ktx header in file " << text_or_null(name)
                           << "\n";
        return false;
    }
    // Levels are a u32 count and that many bytes; pack them down over the count words.
    zuk_memory::memory_reader reader(bytes, size);
    reader.seek(header);
    // Packing starts where the first count word stood. With a 64-byte header and levels of 16 and
    // 4 bytes, the data at 68 moves to 64 and the data at 88 moves to 80, leaving 20 contiguous
    // bytes.
    std::uint8_t *packed = static_cast<std::uint8_t *>(data.get_data(header));
    std::uint8_t *out = packed;
    for (std::uint32_t level = 0; level < ktx.mipmap_count; ++level) {
        const std::uint32_t count = reader.read_uint32();
        // Checked before the move, so a count larger than the rest of the file never drives the
        // copy past the buffer.
        if (count > reader.get_remained()) {
            zuk_log::get_log() << "unable to load ktx: invalid texture mipmap size in file " << text_or_null(name)
                               << "\n";
            return false;
        }
        const std::size_t from = reader.get_offset();
        // Source and destination can overlap, which memmove allows and memcpy does not. The write
        // position trails the read position by 4 bytes per level so far, so levels still unread
        // are not overwritten.
        std::memmove(out, static_cast<std::uint8_t *>(data.get_data()) + from, count);
        out += count;
        reader.skip(count);
    }
    const bool built = payload.build_texture_2d(packed, ktx.width, ktx.height, ktx_render_format(ktx.pf),
                                                static_cast<int>(ktx.mipmap_count));
    apply_settings(payload, data);
    return built;
}

bool texture_internal::load_dds(shared_texture &payload, zuk_memory::tmp_buffer_ref &data, const char *name)
{
    using pixel_format = zuk_formats::dds_file::pixel_format;
    const std::size_t size = data.get_size();
    const auto *bytes = static_cast<const std::uint8_t *>(data.get_data());
    if (!bytes || size <= 3 || std::memcmp(bytes, "DDS ", 4) != 0)
        return false;
    zuk_formats::dds_file dds;
    if (dds.decode_header(bytes, size) == 0) {
        zuk_log::get_log() << "unable to load dds: invalid or unsupported dds header in file " << text_or_null(name)
                           << "\n";
        return false;
    }
    // -1 requests generated mipmaps; otherwise the number of levels stored in the file is used.
    int mips = dds.need_generate_mipmaps ? -1 : dds.mipmap_count;
    texture_format format = texture_format::color_rgba;
    // These two describe whatever is finally uploaded: the file's own bytes by default, or the
    // decoded buffer once a case below redirects them. They must change together, since the
    // cubemap split relies on the size.
    const std::uint8_t *pixels = dds.data;
    std::uint64_t pixels_size = dds.data_size;
    zuk_memory::tmp_buffer_ref decoded;

    switch (dds.pf) {
    case pixel_format::dxt1:
    case pixel_format::dxt2:
    case pixel_format::dxt3:
    case pixel_format::dxt4:
    case pixel_format::dxt5: {
        // DXT2 and DXT4 differ from DXT3 and DXT5 only in premultiplied alpha, not in block
        // layout, so each pair shares a format.
        format = dds.pf == pixel_format::dxt1                                    ? texture_format::dxt1
                 : dds.pf == pixel_format::dxt2 || dds.pf == pixel_format::dxt3 ? texture_format::dxt3
                                                                                 : texture_format::dxt5;
        // Blocks go up as stored only when the back end takes DXT and the height is even.
        const bool upload_blocks =
            zuk_render::get_render_api()->is_texture_format_supported(texture_format::dxt1) && dds.height % 2 == 0;
        // The answer for dxt1 decides for the whole family. An image 6 rows high can go up as
        // blocks, while one 5 rows high is decoded to RGBA on any back end.
        if (!upload_blocks) {
            pixels_size = dds.get_decoded_size();
            decoded.allocate(static_cast<std::size_t>(pixels_size));
            dds.decode_dxt(static_cast<std::uint8_t *>(decoded.get_data()));
            pixels = static_cast<const std::uint8_t *>(decoded.get_data());
            format = texture_format::color_rgba;
            // After decoding, a stored chain is replaced by generated levels; a single level stays
            // single and -1 stays -1.
            if (mips > 1)
                mips = -1;
        }
        break;
    }
    case pixel_format::rgba: format = texture_format::color_rgba; break;
    case pixel_format::bgra: format = texture_format::color_bgra; break;
    case pixel_format::rgb: format = texture_format::color_rgb; break;
    case pixel_format::greyscale: format = texture_format::greyscale; break;
    case pixel_format::bgr:
        // Swaps the channels inside the file buffer, so no second copy is needed. The count is in
        // pixels and covers all the data, not just the first level.
        swap_rb(writable(data, dds.data), dds.data_size / 3);
        format = texture_format::color_rgb;
        break;
    case pixel_format::palette8_rgba: {
        if (dds.mipmap_count != 1 || dds.cubemap) {
            zuk_log::get_log() << "unable to load dds: uncomplete palette8_rgba support, unable to load file "
                               << text_or_null(name) << "\n";
            return false;
        }
        // Widened to 64 bits before multiplying: 40000 x 40000 x 4 is 6.4 billion, beyond 32 bits.
        pixels_size = std::uint64_t(dds.width) * dds.height * 4;
        decoded.allocate(static_cast<std::size_t>(pixels_size));
        if (!zuk_render::upload_fits(pixels_size))
            return false;
        dds.decode_palette8(static_cast<std::uint8_t *>(decoded.get_data()));
        pixels = static_cast<const std::uint8_t *>(decoded.get_data());
        format = texture_format::color_rgba;
        break;
    }
    case pixel_format::palette4_rgba:
        zuk_log::get_log() << "unable to load dds: unsupported color format in file " << text_or_null(name) << "\n";
        return false;
    }

    bool built;
    // The six faces lie one after another in equal shares. With 12288 bytes in all, face 2 starts
    // at 2 * 12288 / 6 = 4096.
    if (dds.cubemap) {
        const void *faces[6];
        for (int k = 0; k < 6; ++k)
            faces[k] = pixels + k * pixels_size / 6;
        built = payload.build_texture(faces, true, dds.width, dds.height, format, mips);
    } else {
        built = payload.build_texture_2d(pixels, dds.width, dds.height, format, mips);
    }
    // The pixels may point into this buffer, so it is freed only after the build has used them.
    decoded.free();
    apply_settings(payload, data);
    return built;
}

bool texture_internal::load_tga(shared_texture &payload, zuk_memory::tmp_buffer_ref &data, const char *name)
{
    const std::size_t size = data.get_size();
    const auto *bytes = static_cast<const std::uint8_t *>(data.get_data());
    if (!bytes || size == 0)
        return false;
    zuk_formats::tga_file tga;
    const std::size_t header = tga.decode_header(bytes, size);
    if (header == 0)
        return false;
    const texture_format format = tga.channels == 1   ? texture_format::greyscale
                                  : tga.channels == 3 ? texture_format::color_rgb
                                                      : texture_format::color_bgra;

    // A texture takes three-byte pixels red first; the file stores them blue first.
    const bool red_first = tga.channels == 3;
    zuk_memory::tmp_buffer_ref work;
    const std::uint8_t *pixels = tga.data;
    // Only uncompressed data has a size known in advance; run-length data gets its own check
    // further down.
    if (!tga.rle && header + tga.uncompressed_size > size) {
        zuk_log::get_log() << "unable to load tga: lack of data, probably corrupted file " << text_or_null(name)
                           << "\n";
        return false;
    }
    // Pixels already in the layout the texture takes go up straight from the file buffer, with no
    // working copy.
    if (tga.stored_as_decoded(red_first)) {
        const bool built = payload.build_texture_2d(pixels, tga.width, tga.height, format, -1);
        apply_settings(payload, data);
        return built;
    }
    // Checked before allocating: a few bytes must not claim gigabytes.
    if (tga.rle && tga.min_rle_size() > tga.compressed_size) {
        zuk_log::get_log() << "unable to load tga: unable to decode rle in file " << text_or_null(name) << "\n";
        return false;
    }
    // A large image goes up in bands through one small buffer: it never exists whole here.
    const std::uint64_t row_bytes = std::uint64_t(tga.width) * static_cast<unsigned>(tga.channels);
    // At 4096 pixels of 4 bytes a row takes 16384 bytes, so a band holds 256 rows. The lower bound
    // of 1 keeps a row wider than the band size workable, and the upper bound makes an image that
    // fits a single band of its full height. Width and height must be nonzero here.
    const unsigned band_rows = static_cast<unsigned>(
        std::clamp<std::uint64_t>(tga_band_bytes / row_bytes, 1, tga.height));
    zuk_formats::tga_rows rows(tga, red_first);
    work.allocate(static_cast<std::size_t>(row_bytes * band_rows));
    auto *band = static_cast<std::uint8_t *>(work.get_data());
    bool ok = band != nullptr;
    bool built = false;
    // A back end that keeps what it is handed needs room for the image before it is decoded
    // (a texture filled in bands asks when it is made).
    if (ok && band_rows == tga.height && !zuk_render::upload_fits(row_bytes * band_rows))
        return false;
    if (ok && band_rows == tga.height) {
        ok = rows.next(band, band_rows);
        built = ok && payload.build_texture_2d(band, tga.width, tga.height, format, -1);
    } else if (ok) {
        built = payload.begin_texture_2d(tga.width, tga.height, format);
        while (ok && built && rows.rows_left() > 0) {
            const unsigned count = std::min(band_rows, rows.rows_left());
            ok = rows.next(band, count);
            // The row position and the rows left are read after decoding, so they describe the
            // band just produced. For 600 rows in bands of 256 the counts are 256, 256 and 88, and
            // only the third call is flagged as last.
            built = ok && payload.update_rows(band, rows.band_y(), count, format, rows.rows_left() == 0);
        }
        // No texture is left half filled.
        if (!ok || !built)
            payload.release();
    }
    work.free();
    // Separates undecodable data from a failed upload: the latter is not logged here and comes
    // back through the final return value.
    if (!ok) {
        zuk_log::get_log() << "unable to load tga: unable to decode rle in file " << text_or_null(name) << "\n";
        return false;
    }
    apply_settings(payload, data);
    return built;
}

// Returns false when the buffer has no readable settings. The loaders ignore that result, since a
// texture without settings is still a loaded texture.
bool texture_internal::apply_settings(shared_texture &payload, const zuk_memory::tmp_buffer_ref &data)
{
    zuk_formats::meta_chunk meta;
    if (!meta.read(data.get_data(), data.get_size()))
        return false;
    zuk_render::render_api_interface *api = zuk_render::get_render_api();
    // An axis that is not mentioned repeats: a file that only sets zuk_wrap_s to "clamp" gets
    // clamp on s and repeat on t. With neither key the payload's wrap modes are left alone.
    zuk_render::wrap_mode s = zuk_render::wrap_mode::repeat, t = zuk_render::wrap_mode::repeat;
    bool wrap_seen = false;
    for (const auto &[key, value] : meta.pairs) {
        if (key == "zuk_wrap_s") {
            s = wrap_from(value);
            wrap_seen = true;
        } else if (key == "zuk_wrap_t") {
            t = wrap_from(value);
            wrap_seen = true;
        } else if (key == "zuk_aniso") {
            int aniso = 0;
            // On text that is not a number the value stays 0. "16x" gives 16, "abc" gives 0, and
            // "-4" is raised to 0 by the next test.
            std::from_chars(value.data(), value.data() + value.size(), aniso);
            if (aniso < 1)
                aniso = 0;
            // A negative handle means no texture was built. The payload's own filters are passed
            // back unchanged, so the call alters only the anisotropy.
            if (payload.handle >= 0) {
                payload.anisotropy = aniso;
                api->set_texture_filter(payload.handle, payload.min_filter, payload.mag_filter, payload.mip_filter,
                                        aniso);
            }
        }
    }
    if (wrap_seen)
        payload.set_wrap(s, t);
    return true;
}

// Works on tightly packed three-byte pixels, in place; the buffer must hold 3 * pixels bytes.
// Running it twice restores the original order.
void texture_internal::swap_rb(void *data, std::uint64_t pixels)
{
    auto *p = static_cast<std::uint8_t *>(data);
    for (std::uint64_t i = 0; i < pixels; ++i, p += 3)
        std::swap(p[0], p[2]);
}

} // namespace zuk_scene
