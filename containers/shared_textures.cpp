/*
 * Turns NUT blobs into scene textures held in one map by id, with a second map from file name to
 * id in front of it. A load by name passes the file's bytes to add_shared_texture, which finds the
 * id and DDS part with read_nut, decodes through make_texture and stores the result.
 * load_nut_texture takes the same two steps but touches neither map. Looking up an id loads
 * nothing, so its blob has to be registered first.
 */
#include "containers/shared_textures.h"

#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/render/render_api.h"
#include "engine/resources/resources_provider.h"

namespace renderer {

std::function<void()> loading_callback;

void call_loading_callback()
{
    // Calling an empty std::function throws, so an unset callback is passed over.
    if (loading_callback)
        loading_callback();
}

std::map<std::string, std::uint32_t> shared_texture_ids;
std::map<std::uint32_t, zuk_scene::texture_internal> shared_textures;

namespace {

// Shorter DDS parts are not images worth decoding.
constexpr std::size_t min_dds_size = 128;

struct nut_blob {
    std::uint32_t id = 0;
    std::uint64_t dds_start = 0; // where the DDS part starts
    bool has_image = false;      // at least min_dds_size bytes follow dds_start
};

// Only the header size and the id are read; both read as 0 past the end of the blob.
nut_blob read_nut(const void *data, std::size_t size)
{
    nut_blob blob;
    if (!data)
        return blob;
    zuk_memory::memory_reader reader(data, size);
    // 64 bits wide so that header + 16 cannot wrap: a stored 0xffffffff would give 15 in 32 bits
    // and pass for a start inside the blob.
    std::uint64_t header = 0;
    if (size >= 52 && reader.seek(48))
        header = reader.read_uint32();
    if (reader.seek(static_cast<std::size_t>(header + 8)))
        blob.id = reader.read_uint32();
    blob.dds_start = header + 16;
    // The first test keeps the unsigned subtraction from wrapping. With a header of 48 the id is
    // at 56 and the DDS part at 64, so 192 bytes is the smallest blob that passes.
    blob.has_image = blob.dds_start < size && size - blob.dds_start >= min_dds_size;
    return blob;
}

// Decodes the DDS part into a new unnamed texture; the caller checked has_image.
zuk_scene::texture_internal make_texture(const void *data, std::size_t size, const nut_blob &blob, int anisotropy)
{
    const std::size_t start = static_cast<std::size_t>(blob.dds_start);
    zuk_memory::tmp_buffer_ref dds(size - start);
    dds.copy_from(static_cast<const std::uint8_t *>(data) + start, size - start);
    zuk_scene::shared_texture payload;
    zuk_scene::texture_internal::load_dds(payload, dds, "");
    dds.free();
    // The payload's own three filters are passed back so that only the anisotropy changes.
    if (anisotropy != 0 && payload.handle >= 0) {
        zuk_render::get_render_api()->set_texture_filter(payload.handle, payload.min_filter, payload.mag_filter,
                                                         payload.mip_filter, anisotropy);
        payload.anisotropy = anisotropy;
    }
    zuk_scene::texture_internal texture;
    texture.create(payload);
    return texture;
}

// `held` is the caller's static, so each getter keeps its own texture. Testing it on every call,
// not in the static's initialiser, lets an emptied one be built again.
zuk_scene::texture_internal &default_texture(zuk_scene::texture_internal &held, const std::uint8_t (&pixel)[4])
{
    if (held.empty()) {
        zuk_scene::shared_texture payload;
        const void *faces[6] = {pixel, nullptr, nullptr, nullptr, nullptr, nullptr};
        payload.build_texture(faces, false, 1, 1, zuk_render::texture_format::color_rgba, -1);
        held.create(payload);
    }
    return held;
}

} // namespace

std::uint32_t load_shared_texture(const char *name)
{
    if (!name)
        return 0;
    if (auto known = shared_texture_ids.find(name); known != shared_texture_ids.end())
        return known->second;
    zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(name);
    if (data.empty())
        return 0;
    const std::uint32_t id = add_shared_texture(data.get_data(), data.get_size(), 0);
    // Remembered even when the blob held no image; later requests then return the id without
    // reading the file again.
    shared_texture_ids[name] = id;
    call_loading_callback();
    return id;
}

std::uint32_t add_shared_texture(const void *data, std::size_t size, int anisotropy)
{
    const nut_blob blob = read_nut(data, size);
    if (!blob.has_image)
        return blob.id;
    // Replacing assigns into the existing map node, so references to this id's texture stay valid
    // and show the new one.
    shared_textures[blob.id] = make_texture(data, size, blob, anisotropy);
    call_loading_callback();
    return blob.id;
}

std::map<std::uint32_t, zuk_scene::texture_internal>::iterator find_shared_texture(std::uint32_t id)
{
    return shared_textures.find(id);
}

zuk_scene::texture_internal &get_shared_texture(std::uint32_t id)
{
    auto found = shared_textures.find(id);
    // Unlike operator[], this adds no entry for an unknown id.
    return found != shared_textures.end() ? found->second : zuk_scene::texture_internal::get_empty();
}

void clear_shared_textures()
{
    // Both maps go together: a surviving name would make load_shared_texture return an id whose
    // texture is gone, without reloading it.
    shared_texture_ids.clear();
    shared_textures.clear();
}

zuk_scene::texture_internal load_nut_texture(const char *name)
{
    if (!name)
        return {};
    zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(name);
    // An unreadable file needs no test of its own, since size 0 leaves has_image false.
    const nut_blob blob = read_nut(data.get_data(), data.get_size());
    if (!blob.has_image)
        return {};
    zuk_scene::texture_internal texture = make_texture(data.get_data(), data.get_size(), blob, 0);
    call_loading_callback();
    return texture;
}

zuk_scene::texture_internal &get_white_texture()
{
    static zuk_scene::texture_internal held;
    static const std::uint8_t pixel[4] = {255, 255, 255, 255};
    return default_texture(held, pixel);
}

zuk_scene::texture_internal &get_black_texture()
{
    static zuk_scene::texture_internal held;
    static const std::uint8_t pixel[4] = {0, 0, 0, 0};
    return default_texture(held, pixel);
}

zuk_scene::texture_internal &get_flat_normal_texture()
{
    static zuk_scene::texture_internal held;
    static const std::uint8_t pixel[4] = {0, 128, 0, 128};
    return default_texture(held, pixel);
}

} // namespace renderer
