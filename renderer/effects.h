#pragma once
// The scene's drawer of what is not a mesh: trails, fire, sparks, bullets, engine streams,
// explosions, heat haze and speed puffs, drawn from the records in effect_records.h. It owns
// one texture atlas, a material per kind of effect and static geometry that every draw
// reuses: the per-quad data reaches the shaders through uniform arrays of 4-float entries.
// Game thread only.

#include "engine/math/vec4.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"
#include "engine/scene/proxy.h"
#include "engine/scene/texture.h"
#include "renderer/effect_records.h"
#include "renderer/missile_trail.h"

#include <vector>

namespace renderer {

class effects {
public:
    // Quads in the static quad buffer: the most one draw can place.
    static constexpr int max_quads = 240;

    effects() = default;
    // Gives the buffers back (materials and textures release themselves).
    ~effects();
    // Owns its buffer handles.
    effects(const effects &) = delete;
    effects &operator=(const effects &) = delete;

    // Loads the atlas and builds the materials and buffers; runs once per object (the scene
    // calls it when it first sets a location). Draws do nothing before it.
    void init();

    // Queues one camera-facing quad. Rectangles are atlas texels (x, y, width, height); a set
    // flag flips the rectangle upside down. Quads past 240 make the next flush draw nothing.
    void add_particle(float size, const zuk_math::vec3 &position, const zuk_math::vec4 &color_rect, bool color_flip,
                      const zuk_math::vec4 &alpha_rect, bool alpha_flip, const zuk_math::vec4 &color,
                      const zuk_math::vec2 &offset, float rotation, float aspect);
    // Draws the queued quads with the particles material and empties the batch.
    void flush_particles();

    // A wing-tip trail as one strip through its points.
    void draw_plane_trail(const plane_trail &trail);
    // The puffs of a shot-down aircraft, oldest first: the seven newest burn, the rest smoke.
    void draw_fire_trail(const fire_trail &trail);
    // One gun or gun-pod spark of an aircraft, as a streak in world space.
    void draw_particle(const aircraft_particle &particle);
    // Every bullet of the frame: one draw per segment of up to 240.
    void draw_bullets(const bullets &list);
    // The afterburner cones of one engine (two when it has two nozzles).
    void draw_engine_stream(const engine_record &engine);
    // Flames and flying debris of an explosion, faded by its age.
    void draw_explosion(const explosion &blast);
    // The shimmer over an explosion during its first 3 seconds.
    void draw_explosion_heat(const explosion &blast);
    // The shimmer behind an engine's nozzles.
    void draw_engine_heat(const engine_record &engine);
    // The speed puffs around the player's aircraft.
    void draw_air(const air_effect &air);

    zuk_scene::texture_internal atlas; // "Effect/Effect.nut"

    zuk_scene::material_internal trail_material;         // wing-tip trails
    zuk_scene::material_internal particles_material;     // fire, smoke, explosions, heat
    zuk_scene::material_internal bullets_material;       // bullets and sparks: additive streaks
    zuk_scene::material_internal engine_stream_material; // afterburner cones, additive
    zuk_scene::material_internal air_material;           // speed puffs, additive

    // Two cones of 64 vertices, a triangle strip over each.
    static constexpr int engine_stream_vertices = 128;
    static constexpr int engine_stream_one_cone = 67;
    static constexpr int engine_stream_both_cones = 134;

    zuk_render::vbo trail_strip;   // 480 vertices: side -1 or 1, point index
    zuk_render::vbo quads;         // 240 quads, 6 indices each; corner x, y and the quad's index
    zuk_render::vbo engine_stream; // cone vertices and their strip indices

    // Parameter values the draws rewrite; the materials share them.
    using param_array = zuk_scene::material_internal::param_array;
    zuk_scene::proxy<param_array> tr_pos;       // "tr pos": position and size per quad
    zuk_scene::proxy<param_array> b_dir;        // "b dir": direction per streak
    zuk_scene::proxy<zuk_math::vec4> b_color;   // "b color"
    zuk_scene::proxy<zuk_math::vec4> b_tc;      // "b tc": atlas rectangle, 0..1
    zuk_scene::proxy<zuk_math::vec4> b_size;    // "b size": width, length
    zuk_scene::proxy<param_array> tr_dir;       // "tr dir": trail directions, length so far
    zuk_scene::proxy<zuk_math::vec4> tr_param;  // "tr param": trail length
    // The particle batch, one entry per queued quad in each.
    zuk_scene::proxy<param_array> tr_off_rot_asp; // "tr off rot asp": offset x, y, rotation, aspect
    zuk_scene::proxy<param_array> tr_tc_rgb;      // "tr tc_rgb": colour rectangle, 0..1
    zuk_scene::proxy<param_array> tr_tc_a;        // "tr tc_a": alpha rectangle, 0..1
    zuk_scene::proxy<param_array> color;          // "color"
    // Engine stream: radius, nozzle distance, y scale, flicker phase; the two nozzle vectors.
    zuk_scene::proxy<zuk_math::vec4> stream_param;    // "param"
    zuk_scene::proxy<zuk_math::vec4> stream_vector_l; // "vector l"
    zuk_scene::proxy<zuk_math::vec4> stream_vector_r; // "vector r"
    // Air: the aircraft's position, its unit velocity and speed, the puffs.
    zuk_scene::proxy<zuk_math::vec4> air_pos;     // "pos"
    zuk_scene::proxy<zuk_math::vec4> air_dir;     // "dir"
    zuk_scene::proxy<param_array> air_param;      // "param"

private:
    void build_quads();
    void build_trail_strip();
    void build_engine_stream();
    void build_materials();
    void clear_particles();
    // A single "default" pass with the shader, the atlas as "diffuse", blending from source
    // alpha onto `destination`, depth writes and culling off, depth tested with the default
    // comparison; returns that pass.
    zuk_scene::material_internal::pass &make_material(zuk_scene::material_internal &material, const char *shader,
                                                      zuk_render::blend_mode destination);

    bool ready = false;
};

// The scene's kept trails, swept every frame: a plane trail goes once its age is above
// 5000 ms, a missile trail once 5 seconds have passed since its missile went. The others keep
// their order.
void sweep_kept_trails(std::vector<plane_trail> &kept);
void sweep_kept_trails(std::vector<missile_trail> &kept);

} // namespace renderer
