#pragma once
// The catalogue of every aircraft the renderer can show, gathered once from the served
// game's camera offsets, AIN records and "datapack.bin" archive, and from the program's
// own aircrafts.xml and the decal mods under "decals/". An aircraft's colour index runs
// over its built-in schemes first, then over its decal mods.

#include "engine/resources/resources_provider.h"
#include "engine/scene/texture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace renderer {

using rgb = std::array<uint8_t, 3>;

struct decal_mod {
    std::string name;
    int32_t base = 0;                 // built-in scheme the mod starts from
    std::array<rgb, 6> colors{};
    std::string path;                 // resource name of the mod's zip
    std::string image;                // decal image inside the zip; empty when none
    std::string specular;             // specular decal image inside the zip; empty when none

    // A texture read from the mod's zip, opened for this one call.
    zuk_scene::texture_internal load_texture(const char *name) const;
};

struct aircraft_info {
    struct color {
        std::string name;
        int32_t paint_id = -1;         // paint-set number, written with two digits in paths
        std::array<rgb, 6> colors{};
    };
    struct engine {
        float radius = 0, dist = 0, yscale = 1;
        float tvc_xy = 0, tvc_y = 0;   // thrust-vectoring ranges, degrees
    };

    std::string id;                    // four lower-case characters
    float camera_offset[3] = {0, 0, 0};
    std::vector<color> colors;
    std::vector<decal_mod> decals;
    std::string sound_pack;            // "sound/..."; empty when none
    std::vector<engine> engines;
};

namespace aircraft_information {
// The catalogue, built on the first call.
std::vector<aircraft_info> &get();
// The record of that id (case does not matter); null when none.
aircraft_info *find(const char *id);
// Built-in schemes plus decal mods; 0 for an unknown id.
int colors_count(const char *id);
// The scheme's or mod's name; empty for an unknown id or an index out of range.
std::string color_name(const char *id, int index);
// Empty for an unknown id.
std::string sound_pack(const char *id);
// Forgets the catalogue, so that the next call builds it again from the current
// provider (tests serve different folders one after another).
void reset();
} // namespace aircraft_information

// A texture read straight from `provider` (DDS, else TGA; a missing ".tga" is tried as
// ".dds"); empty when it cannot be read, with a log line.
zuk_scene::texture_internal load_texture(zuk_resources::resources_provider &provider, const char *name);

} // namespace renderer
