#pragma once
// A location's cloud layer: a field of flat cloud quads and groups of camera-facing cloud
// sprites placed on the ground plan at height 1500, all in one static vertex buffer built
// when the location loads. The placement file (Effect/<loc>/cloud_<loc>.BDD) lays out both;
// five sprite sets (Effect/<loc>/ObjCloud/Level2_A..E.BOC) give the groups, and placement
// i shows group i mod 5. Object clouds draw from the farthest to the nearest and only up to
// 25,000 units from the camera. Game thread only.

#include "engine/render/vbo.h"
#include "engine/scene/shader_internal.h"
#include "engine/scene/texture.h"

#include <array>
#include <cstdint>
#include <vector>

namespace renderer {

struct location_params;

class clouds {
public:
    static constexpr float placement_height = 1500.0f;
    // Squared distance (25,000 units) beyond which a placement is not drawn.
    static constexpr std::uint32_t max_key = 625000000u;
    static constexpr int vertex_floats = 11;

    using pair = std::array<float, 2>; // x, z
    struct placement {
        std::uint32_t unused = 0;
        float x = 0, z = 0;
    };
    struct bdd_data {
        std::array<unsigned char, 156> header{};
        std::vector<pair> flat;
        std::vector<pair> second; // kept, not drawn
        std::vector<pair> third;
        std::vector<pair> fourth;
        std::vector<placement> placements;
    };
    // s0..s2 centre, s3 size, s4..s6 first texture rectangle (origin, extent), s7..s9
    // second texture coordinates (origin, scale), s10 unused.
    using sprite = std::array<float, 11>;
    struct group {
        float value = 0; // stored with the set; not drawn
        std::vector<sprite> sprites;
        int first_vertex = 0;
        int vertex_count = 0;
    };
    struct order_entry {
        std::uint32_t key = 0; // truncated squared ground distance to the camera
        int index = 0;         // placement
    };

    clouds() = default;
    ~clouds() { release(); }
    // Owns its buffer handles.
    clouds(const clouds &) = delete;
    clouds &operator=(const clouds &) = delete;

    // Releases the old layer, then builds the location's. False for a null name or a
    // missing or empty placement file (then nothing is loaded).
    bool load(const char *location_name, const location_params &params);
    void release();
    // The scene's "clouds_flat" and "clouds_obj" tags, under the current camera.
    void draw_flat();
    void draw_obj();

    // Reads the placement file through the current provider into `into.bdd`. Records the
    // header counts promise but the file does not hold are dropped, a partly present one
    // reads its missing bytes as 0. False when the file is missing or empty.
    static bool read_bdd(const char *name, clouds &into);

    // The key of a squared distance: truncated to 32 bits; NaN and values from 2^32 up
    // become 4294967295, so they stay culled.
    static std::uint32_t distance_key(float squared_distance);
    // Fills `order` for the camera at ground position (x, z), farthest first (ties by the
    // higher placement index first).
    void sort_placements(float camera_x, float camera_z);

    bdd_data bdd;
    zuk_render::vbo buffer;
    zuk_scene::shader_internal obj_shader; // "shaders/clouds.nsh"
    zuk_scene::texture_internal obj_texture;
    int pos_uniform = -1;
    std::vector<group> groups;
    std::vector<order_entry> order;
    zuk_scene::shader_internal flat_shader; // "shaders/clouds_hi_flat.nsh"
    zuk_scene::texture_internal flat_texture;
    int obj_vertex_count = 0;
    int flat_vertex_count = 0;
};

} // namespace renderer
