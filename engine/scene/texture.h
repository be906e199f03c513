#pragma once
// The scene's texture handle: a shared entry of the texture cache holding a render
// texture, loaded by name from TGA, DDS or KTX files or built from pixels. A
// "zuk_meta" block appended to a file sets its wrap modes and anisotropy.

#include "engine/memory/tmp_buffer.h"
#include "engine/render/texture.h"
#include "engine/scene/proxy.h"
#include "engine/scene/scene_shared.h"

#include <cstdint>

namespace zuk_scene {

using shared_texture = zuk_render::texture;

// TGA, DDS and KTX, tried in this order on every new name.
template <> struct default_load_functions<shared_texture> {
    static void add();
};

class texture_internal : public scene_shared<shared_texture> {
public:
    texture_internal() = default;
    explicit texture_internal(const char *name) { load(name); }
    texture_internal(const texture_internal &other) = default;
    // Shares the other's entry and takes its last bound layer.
    texture_internal &operator=(const texture_internal &other);

    // Registers the TGA, DDS and KTX loaders (unless told to skip them), then loads.
    bool load(const char *name);
    // Builds the image from one face of pixels (null: uninitialised); rebuilds in place
    // only an unnamed entry nobody else holds, otherwise takes a new unnamed entry.
    bool build(const void *data, unsigned width, unsigned height, zuk_render::texture_format format);
    // Binds the texture to a layer of the current render state (layers 8 and up are only
    // remembered); an empty handle clears the layer and returns false.
    bool set(unsigned layer);

    int get_width() const { return get() ? static_cast<int>(get()->width) : 0; }
    int get_height() const { return get() ? static_cast<int>(get()->height) : 0; }
    // The render texture's handle; -1 when nothing is loaded.
    int get_handle() const { return get() ? get()->handle : -1; }
    int get_last_layer() const { return last_layer; }

    // A process-wide handle emptied on every call.
    static texture_internal &get_empty();

    // The load functions: false without a message for data of another format, false
    // with a log line for unusable data of theirs, else the build result.
    static bool load_tga(shared_texture &payload, zuk_memory::tmp_buffer_ref &data, const char *name);
    static bool load_dds(shared_texture &payload, zuk_memory::tmp_buffer_ref &data, const char *name);
    static bool load_ktx(shared_texture &payload, zuk_memory::tmp_buffer_ref &data, const char *name);
    // Applies a file's "zuk_meta" wrap and anisotropy keys; false when it has none.
    static bool apply_settings(shared_texture &payload, const zuk_memory::tmp_buffer_ref &data);
    // Exchanges the first and third byte of each of `pixels` three-byte pixels.
    static void swap_rb(void *data, std::uint64_t pixels);

private:
    int last_layer = 0;
};

using texture_proxy = proxy<texture_internal>;

} // namespace zuk_scene
