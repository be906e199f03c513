#pragma once
// The served game's textures by numeric id: NUT blobs (files of their own, NTXR chunks of
// model packs, or joined from texture packs) decoded once into scene textures and shared
// by every model and map part that names the id. Also the 1 x 1 default textures and a
// loader that makes an unshared texture from a NUT file. Game thread only; no locks.
//
// NUT blob, little-endian: u32 h at offset 48 (the header size; 0 when the blob is shorter
// than 52 bytes); u32 texture id at h + 8 (0 when past the end); a DDS file from h + 16 to
// the end. A texture is made only when that DDS part holds at least 128 bytes.

#include "engine/scene/texture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace renderer {

// An NTXR chunk of a font or layout container this size or smaller holds no usable image
// and is passed over.
constexpr std::uint32_t smallest_texture_chunk = 96;

// Set by the game thread while a game starts (it redraws the loading screen); the cache
// calls it after every texture it makes and once more after each file it loads by name.
extern std::function<void()> loading_callback;
// Calls loading_callback when one is set.
void call_loading_callback();

// File name -> texture id, for names loaded through load_shared_texture.
extern std::map<std::string, std::uint32_t> shared_texture_ids;
// Texture id -> texture.
extern std::map<std::uint32_t, zuk_scene::texture_internal> shared_textures;

// Reads a NUT file through the current provider on its first request and registers it;
// returns its texture id. 0 for a null name or a file that cannot be read or is empty
// (such a name is not remembered and is tried again next time).
std::uint32_t load_shared_texture(const char *name);
// Registers a NUT blob under its id, replacing a texture stored under the same id, and
// returns the id. When the DDS part is too short nothing is stored; the id is returned.
// A non-zero anisotropy is applied to the new texture.
std::uint32_t add_shared_texture(const void *data, std::size_t size, int anisotropy);
// The map position of the id; shared_textures.end() when absent.
std::map<std::uint32_t, zuk_scene::texture_internal>::iterator find_shared_texture(std::uint32_t id);
// The texture of the id; the engine's empty texture when absent.
zuk_scene::texture_internal &get_shared_texture(std::uint32_t id);
// Empties both maps; the default textures stay.
void clear_shared_textures();

// An unshared texture from a NUT file; empty when the file cannot be read or its DDS part
// is too short. Nothing is remembered.
zuk_scene::texture_internal load_nut_texture(const char *name);

// 1 x 1 RGBA textures, made on first use (and again when their texture was lost).
zuk_scene::texture_internal &get_white_texture();       // 255, 255, 255, 255
zuk_scene::texture_internal &get_black_texture();       // 0, 0, 0, 0
zuk_scene::texture_internal &get_flat_normal_texture(); // 0, 128, 0, 128

} // namespace renderer
