#pragma once
// An aircraft colour scheme of the served game: an FHM pack of whole DDS files (chunks
// tagged "DDS ") and MATE chunks. A MATE chunk says which material parameters (specular,
// image-based lighting, rim light) paint which mesh groups.
//
// MATE chunk, little-endian, offsets from the chunk start:
//   0  "MATE"; 4 u16 material count; 6 u16 slot count; 8 u32 range count
//   12 u32 material table: 16 bytes per material, u32 material record offset first
//   16 u32 slot records: 16 bytes each, u16 slot number, u16 item-list index
//   20 u32 range records: 8 bytes each, u32 (first slot << 16 | group count), u32 unused
// Material record: 32-byte header with u16 texture count at +10; 24 bytes per texture
//   (skipped); then 32-byte parameter records while bytes remain: u32 non-zero when another
//   follows, u32 name offset (NUL-terminated, from the chunk start), 8 unused, 4 float32.
// Checked: the three tables must lie inside the chunk (else the record stays empty, with a
// log line), a slot number must lie below the slot count (else the slot record is ignored);
// names and material records past the end read as empty. Item-list indices and ranges are
// checked where they are used, by apply_paint.

#include "engine/math/vec4.h"
#include "engine/scene/texture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class paint_data {
public:
    struct item {
        std::string name;
        zuk_math::vec4 value;
    };
    struct range {
        std::uint16_t first_slot = 0;
        std::uint16_t group_count = 0;
    };

    // Parses a MATE chunk; false (record left empty) when it is not one or its tables do not
    // fit in it.
    bool read(const void *data, std::size_t size);
    // Empties every item list of [first, last) and frees its storage.
    static void destroy_item_lists(std::vector<item> *first, std::vector<item> *last);

    std::vector<std::vector<item>> item_lists; // one per material
    std::vector<std::uint16_t> slots;           // slot number -> item-list index
    std::vector<range> ranges;                  // which slots paint how many groups
};

class paint_data_list {
public:
    // Reads a colour pack through the current provider: one texture per "DDS " chunk (an
    // empty texture when the DDS loader refuses it) and one record per "MATE" chunk, in chunk
    // order. False when the pack cannot be read as an FHM container.
    bool load(const char *pack_name);

    std::vector<paint_data> records;
    std::vector<zuk_scene::texture_internal> textures;
};
