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

    // One gun or gun-pod spark of an aircraft, as a streak in world space.
    void draw_particle(const aircraft_particle &particle);

    zuk_scene::texture_internal atlas; // "Effect/Effect.nut"

    zuk_scene::material_internal bullets_material; // bullets and sparks: additive streaks

    zuk_render::vbo quads; // 240 quads, 6 indices each; corner x, y and the quad's index

    // Parameter values the draws rewrite; the materials share them.
    using param_array = zuk_scene::material_internal::param_array;
    zuk_scene::proxy<param_array> tr_pos;       // "tr pos": position and size per quad
    zuk_scene::proxy<param_array> b_dir;        // "b dir": direction per streak
    zuk_scene::proxy<zuk_math::vec4> b_color;   // "b color"
    zuk_scene::proxy<zuk_math::vec4> b_tc;      // "b tc": atlas rectangle, 0..1
    zuk_scene::proxy<zuk_math::vec4> b_size;    // "b size": width, length

private:
    void build_quads();
    void build_bullets_material();
    // A single "default" pass with the shader, the atlas as "diffuse", blending from source
    // alpha onto `destination`, depth writes and culling off, depth tested with the default
    // comparison; returns that pass.
    zuk_scene::material_internal::pass &make_material(zuk_scene::material_internal &material, const char *shader,
                                                      zuk_render::blend_mode destination);

    bool ready = false;
};

} // namespace renderer
