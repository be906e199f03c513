#pragma once
// Everything drawn of the ground and sky of one location: land, map parts, trees, the sky
// dome and the sun, with the location's parameters and the environment textures it lends to
// the aircraft. A served location is assembled from the game's "Map/" files; a custom pack
// brings its own land and objects and takes the environment files of "def". The renderer
// world owns one, loads it by name, updates it once per world update; the scene draws it for
// the tag "location" and refreshes its tree billboards once per frame. Game thread only.

#include "containers/fhm_mesh.h"
#include "engine/render/fbo.h"
#include "engine/scene/texture.h"
#include "renderer/location_params.h"
#include "renderer/location_terrain.h"
#include "renderer/sky.h"

#include <cstdint>
#include <string>

namespace renderer {

class location {
public:
    location() = default;
    ~location() { release(); }
    // Owns its buffers, textures and render target.
    location(const location &) = delete;
    location &operator=(const location &) = delete;

    // Releases, then assembles the named location from whatever of its files are present (a
    // log line says so when none was). False only for a null or empty name, which leaves
    // nothing loaded.
    bool load(const char *name);
    // Unloads everything; the object stays usable.
    void release();
    // Advances the land animation by `dt` milliseconds.
    void update(int dt);
    // Opaque map parts, trees, land, transparent map parts, then the sky and the sun.
    void draw();
    // Renders each tree model into its tile of the tree atlas, seen from the current camera.
    void update_trees();

    // The pieces of draw(), each with the current camera.
    void draw_land();
    void draw_trees();

    location_terrain terrain;
    location_params params;
    renderer::sky sky_dome;
    renderer::sun sun_disc;
    // All tree models share the list's position and rotation; model i is atlas tile i.
    fhm_mesh tree_models;
    // Draws into the tree atlas with tree_depth; without attachments while there is no atlas.
    zuk_render::fbo tree_target;
    zuk_scene::texture_internal tree_depth;
    zuk_scene::texture_internal ibl;
    zuk_scene::texture_internal reflection;
};

// The land's four animation phases, in milliseconds, each restarting at 0 once it passes its
// period minus one (nothing is carried over). The location's update advances one
// process-wide set, which keeps running across loads.
struct land_animation {
    static constexpr std::int64_t periods[4] = {51732, 73165, 62696, 84236};

    void advance(int dt);
    // (c1 / 51731, c2 / 73164, -c3 / 62695, -c4 / 84235): the land material's "anim".
    zuk_math::vec4 value() const;

    std::int64_t phases[4] = {124, 6363, 36262, 47392};
};

land_animation &get_land_animation();

// Squared distance measure of a box from a point for the land's detail choice: per axis
// (|centre - point| - half extent)^2, summed, with no clamping at zero, so a point inside the
// box along an axis still adds that axis's square.
float land_distance_measure(const zuk_math::vec3 &centre, const zuk_math::vec3 &half_extent,
                            const zuk_math::vec3 &point);

// Which index range of a patch the land draws at distance measure `d`.
land_patch::detail land_detail(const land_patch &patch, float d);

// Land detail falls to half beyond this measure and to lowest beyond the next; trees beyond
// tree_draw_measure are not drawn.
constexpr float half_detail_measure = 6.4e7f;
constexpr float lowest_detail_measure = 2.56e8f;
constexpr float tree_draw_measure = 4.9e7f;

} // namespace renderer
