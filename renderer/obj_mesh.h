#pragma once
// Wavefront OBJ objects of custom location packs, with their MTL material libraries: read
// through the pack's provider into flat triangle lists grouped by material. The subset read:
// "v" (with an optional colour), "vn", "vt", "f" as position/texture/normal index triples
// (fanned into triangles), "usemtl" and "mtllib"; in a library "newmtl" and "map_Kd".
// Texture and library names are built as written, ".." included: the pack's provider
// confines a name when it opens it. Game thread only.

#include "engine/resources/resources_provider.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace renderer {

class obj_mesh {
public:
    struct vertex {
        float position[3] = {0, 0, 0};
        float normal[3] = {0, 0, 0};
        float tc[2] = {0, 0};
        float color[4] = {1, 1, 1, 1}; // red, green, blue, alpha
    };
    struct group {
        int32_t offset = 0;   // first vertex
        int32_t count = 0;    // vertices
        int32_t material = 0; // into `materials`
    };
    struct material {
        std::string name;
        std::string texture; // resource name of the diffuse texture; empty when none
    };

    // What a byte of OBJ text may honestly become: a face corner of two bytes ("1 ") adds
    // up to three vertices to the fan, each kept here and copied once by the map part.
    static constexpr uint64_t obj_factor = 3 * (sizeof(vertex) + 64) / 2;

    // Reads the OBJ resource `name` and appends to the mesh. False when the resource cannot
    // be opened or read, a face index lies outside its list or a "usemtl" names an unknown
    // material; what was read before stays. A missing or unreadable library reads as empty.
    bool load(const char *name, zuk_resources::resources_provider &provider);

    // The first material of exactly that name (case counts), or the end of the list.
    std::vector<material>::iterator find_material(std::string_view name);
    std::vector<material>::const_iterator find_material(std::string_view name) const;

    std::vector<vertex> vertices; // three consecutive vertices form one triangle
    std::vector<group> groups;
    std::vector<material> materials;
};

// The name as a provider resolves it: "\" as "/", runs of "/" as one, "." and ".." segments
// resolved (a ".." that would climb above the root is kept). Letter case stays.
std::string resolved_name(std::string_view name);

// Everything before the last "/" or "\" of `path`, followed by "/". Empty when that
// separator is the first character, and empty too when there is none: the name then lies
// at the root of its provider, and so do the files named beside it.
std::string get_folder(std::string_view path);

} // namespace renderer
