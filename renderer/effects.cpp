/*
 * Turns the effect records into draw calls on three vertex buffers built once: a strip for
 * wing-tip trails, a pool of quads and a pair of engine cones. The buffers hold only corners and
 * indices; positions, sizes, colours and atlas rectangles travel through the proxies that init
 * hands to the materials. So init comes first, and each draw fills its proxies before setting its
 * material. Fire, explosions and heat go through a batch instead: clear_particles, one
 * add_particle per sprite, then flush_particles. Trails, bullets and the batch share tr_pos, so a
 * batch must be flushed before another effect is drawn.
 */
#include "renderer/effects.h"

#include "containers/shared_textures.h"
#include "engine/render/transform.h"
#include "engine/scene/camera.h"

#include "engine/math/mat4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace renderer {
namespace {

// One corner of the quad buffer: x, y in -1..1 and the quad's index into the uniform
// arrays, then the corner as a texture coordinate in 0..1.
struct quad_vertex {
    float x, y, quad;
    float u, v;
};
// Five floats of 4 bytes each. build_quads also passes 12 as the byte offset of u, v, and this
// check would not notice a change in the order of the fields.
static_assert(sizeof(quad_vertex) == 20, "the quad buffer's stride is 20 bytes");

// One vertex of an engine cone: position, then (u, v along the cone, side).
struct cone_vertex {
    float x, y, z;
    float u, v, side;
};
static_assert(sizeof(cone_vertex) == 24, "the engine stream's stride is 24 bytes");

// Atlas rectangles are written in texels of a 2048 by 2048 sheet: x 1920 becomes 0.9375 and a
// width of 128 becomes 0.0625.
constexpr float texel = 1.0f / 2048.0f;
constexpr float pi = 3.1415927f;
// The atlas cell of the heat shimmer.
const zuk_math::vec4 heat_rect(1920, 1664, 128, 128);

// An atlas rectangle in texture coordinates, upside down when flipped.
zuk_math::vec4 atlas_rect(const zuk_math::vec4 &r, bool flip)
{
    // Flipping negates the height and leaves the origin where it is. A flipped rectangle at y
    // 1408, 128 high, gives 0.6875 and -0.0625 and so runs from 1408 back to 1280; callers choose
    // y with that in mind.
    return {r.x * texel, r.y * texel, r.z * texel, (flip ? -r.w : r.w) * texel};
}

// Records are drawn in world coordinates: the camera's view is the whole model-view.
void use_world_space()
{
    // Set again by every draw that needs it, because draw_engine_stream leaves its own placement
    // in the model-view matrix.
    zuk_render::transform::set_modelview_matrix(zuk_scene::get_camera().get_view_matrix());
}

} // namespace

effects::~effects()
{
    trail_strip.release();
    quads.release();
    engine_stream.release();
}

void effects::init()
{
    // A second call must not get further: it would replace the proxies and add another pass to
    // every material.
    if (ready)
        return;
    ready = true;
    // A missing atlas leaves the empty texture: the materials then bind their placeholder.
    atlas = get_shared_texture(load_shared_texture("Effect/Effect.nut"));

    // The proxies are created before build_materials, which binds them once. The draw methods
    // change their contents through -> and * and do not assign a new proxy, so the materials keep
    // reading the current values.
    tr_pos = zuk_scene::proxy<param_array>(param_array());
    b_dir = zuk_scene::proxy<param_array>(param_array());
    b_color = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    b_tc = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    b_size = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    tr_dir = zuk_scene::proxy<param_array>(param_array());
    tr_param = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    tr_off_rot_asp = zuk_scene::proxy<param_array>(param_array());
    tr_tc_rgb = zuk_scene::proxy<param_array>(param_array());
    tr_tc_a = zuk_scene::proxy<param_array>(param_array());
    color = zuk_scene::proxy<param_array>(param_array());
    stream_param = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    stream_vector_l = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    stream_vector_r = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    air_pos = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    air_dir = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    air_param = zuk_scene::proxy<param_array>(param_array());

    build_trail_strip();
    build_quads();
    build_engine_stream();
    build_materials();
}

// Point i of a trail owns vertices 2i and 2i + 1, one for each side, and both carry i as the index
// into the uniform arrays. A trail of 3 points therefore draws 6 vertices, which make 4 triangles.
void effects::build_trail_strip()
{
    std::vector<float> strip;
    strip.reserve(4 * max_quads);
    for (int i = 0; i < max_quads; ++i)
        for (float side : {-1.0f, 1.0f}) {
            strip.push_back(side);
            strip.push_back(static_cast<float>(i));
        }
    trail_strip.set_vertex_pos(0, 2);
    trail_strip.set_element_type(zuk_render::element_type::triangle_strip);
    trail_strip.set_vertex_data(strip.data(), static_cast<int>(2 * sizeof(float)), 2 * max_quads);
}

void effects::build_engine_stream()
{
    std::vector<cone_vertex> cones;
    cones.reserve(engine_stream_vertices);
    for (float side : {-1.0f, 1.0f}) {
        for (int ring = 0; ring < 2; ++ring)
            for (int j = 0; j < 32; ++j) {
                const float a = static_cast<float>(j) * 2 * pi / 32;
                const float r = ring == 0 ? 1.0f : 0.5f;
                // u falls from 0.5 at j = 0 to 0 at j = 16 and climbs back to 15/32 at j = 31, so
                // it meets itself at the seam and the ring needs no doubled vertex there.
                cones.push_back({r * std::cos(a), r * std::sin(a), static_cast<float>(ring),
                                 static_cast<float>(std::abs(j - 16)) / 32, static_cast<float>(ring), side});
            }
    }
    std::vector<uint16_t> indices;
    indices.reserve(engine_stream_both_cones);
    // Runs to 32 inclusive: k % 32 returns to vertex 0 and closes the tube. That is 33 pairs, 66
    // indices for each cone.
    for (int k = 0; k <= 32; ++k) {
        indices.push_back(static_cast<uint16_t>(k % 32));
        indices.push_back(static_cast<uint16_t>(32 + k % 32));
    }
    // Two repeated vertices join the strips with degenerate triangles.
    indices.push_back(32);
    // The list now reads 0, 32, 32, 64, 64, 96 across the join, and every triangle in it repeats a
    // vertex. Adding two indices also starts the second cone at index 68, an even place, which
    // keeps its winding equal to the first one's; the pass culls by winding, so an odd number
    // would turn it inside out.
    indices.push_back(64);
    for (int k = 0; k <= 32; ++k) {
        indices.push_back(static_cast<uint16_t>(64 + k % 32));
        indices.push_back(static_cast<uint16_t>(96 + k % 32));
    }
    engine_stream.set_vertex_pos(0, 3);
    engine_stream.set_tc(0, 12, 3);
    engine_stream.set_element_type(zuk_render::element_type::triangle_strip);
    engine_stream.set_vertex_data(cones.data(), sizeof(cone_vertex), static_cast<int>(cones.size()));
    engine_stream.set_index_data(indices.data(), 2, static_cast<int>(indices.size()));
}

// Quad q takes vertices 4q to 4q + 3 and six indices, so the first 6n indices draw exactly quads 0
// to n - 1. For q = 2 they are 8, 9, 10, 8, 10, 11. Indices are 16-bit, which limits max_quads to
// 16384.
void effects::build_quads()
{
    std::vector<quad_vertex> corners;
    std::vector<uint16_t> indices;
    corners.reserve(4 * max_quads);
    indices.reserve(6 * max_quads);
    for (int q = 0; q < max_quads; ++q) {
        static constexpr float corner_x[4] = {-1, -1, 1, 1};
        static constexpr float corner_y[4] = {-1, 1, 1, -1};
        for (int j = 0; j < 4; ++j)
            corners.push_back({corner_x[j], corner_y[j], static_cast<float>(q), (corner_x[j] + 1) / 2,
                               (corner_y[j] + 1) / 2});
        for (int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<uint16_t>(4 * q + k));
    }
    quads.set_vertex_pos(0, 3);
    quads.set_tc(0, 12, 2);
    quads.set_element_type(zuk_render::element_type::triangles);
    quads.set_vertex_data(corners.data(), sizeof(quad_vertex), static_cast<int>(corners.size()));
    quads.set_index_data(indices.data(), 2, static_cast<int>(indices.size()));
}

// Adds the pass "default" that the draw methods select by name, and needs the atlas already
// loaded. With a destination of one the effect only adds light; with one_minus_src_alpha it covers
// what is behind it, so drawing order shows. Depth writes are off so that translucent sprites do
// not cut holes in each other. The returned pass lets the caller override these settings, as the
// engine stream does for culling.
zuk_scene::material_internal::pass &effects::make_material(zuk_scene::material_internal &material,
                                                           const char *shader, zuk_render::blend_mode destination)
{
    zuk_scene::material_internal::pass &pass = material.get_pass(material.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal(shader));
    pass.blend = 1;
    pass.blend_src = zuk_render::blend_mode::src_alpha;
    pass.blend_dst = destination;
    pass.cull = 0;
    pass.depth_write = false;
    material.set_texture("diffuse", atlas);
    return pass;
}

void effects::build_materials()
{
    using zuk_render::blend_mode;
    {
        zuk_scene::material_internal &m = trail_material;
        make_material(m, "shaders/plane_trail.nsh", blend_mode::one_minus_src_alpha);
        // The same tr_pos is bound to the trail, particle and bullet materials, so each of their
        // draws overwrites what the last one left there.
        m.set_param_array(m.get_param_idx("tr pos"), tr_pos);
        m.set_param_array(m.get_param_idx("tr dir"), tr_dir);
        m.set_param(m.get_param_idx("tr param"), tr_param);
    }
    {
        zuk_scene::material_internal &m = particles_material;
        make_material(m, "shaders/particles.nsh", blend_mode::one_minus_src_alpha);
        m.set_param_array(m.get_param_idx("tr pos"), tr_pos);
        m.set_param_array(m.get_param_idx("tr off rot asp"), tr_off_rot_asp);
        m.set_param_array(m.get_param_idx("tr tc_rgb"), tr_tc_rgb);
        m.set_param_array(m.get_param_idx("tr tc_a"), tr_tc_a);
        m.set_param_array(m.get_param_idx("color"), color);
    }
    {
        zuk_scene::material_internal &m = bullets_material;
        make_material(m, "shaders/bullets.nsh", blend_mode::one);
        m.set_param_array(m.get_param_idx("tr pos"), tr_pos);
        m.set_param_array(m.get_param_idx("b dir"), b_dir);
        m.set_param(m.get_param_idx("b color"), b_color);
        m.set_param(m.get_param_idx("b tc"), b_tc);
        m.set_param(m.get_param_idx("b size"), b_size);
    }
    {
        zuk_scene::material_internal &m = engine_stream_material;
        zuk_scene::material_internal::pass &pass = make_material(m, "shaders/engine_stream.nsh", blend_mode::one);
        // The cones are closed tubes: only their outside shows.
        pass.cull = 1;
        pass.cull_mode = zuk_render::cull_order::ccw;
        m.set_param(m.get_param_idx("param"), stream_param);
        m.set_param(m.get_param_idx("vector l"), stream_vector_l);
        m.set_param(m.get_param_idx("vector r"), stream_vector_r);
    }
    {
        zuk_scene::material_internal &m = air_material;
        make_material(m, "shaders/air.nsh", blend_mode::one);
        m.set_param(m.get_param_idx("pos"), air_pos);
        m.set_param(m.get_param_idx("dir"), air_dir);
        m.set_param_array(m.get_param_idx("param"), air_param);
    }
}

// Empties the five arrays together, since entry i of each describes the same sprite. It also has
// to run before a batch begins: a trail or bullet draw leaves entries in tr_pos alone, which would
// shift positions against the other arrays.
void effects::clear_particles()
{
    tr_pos->clear();
    tr_off_rot_asp->clear();
    tr_tc_rgb->clear();
    tr_tc_a->clear();
    color->clear();
}

// Queues one sprite; nothing reaches the screen before flush_particles. Rectangles are given in
// atlas texels and converted here. Every array gains exactly one entry, which keeps them in step.
void effects::add_particle(float size, const zuk_math::vec3 &position, const zuk_math::vec4 &color_rect,
                           bool color_flip, const zuk_math::vec4 &alpha_rect, bool alpha_flip,
                           const zuk_math::vec4 &tint, const zuk_math::vec2 &offset, float rotation, float aspect)
{
    if (!ready)
        return;
    tr_pos->emplace_back(position, size);
    tr_off_rot_asp->emplace_back(offset.x, offset.y, rotation, aspect);
    tr_tc_rgb->push_back(atlas_rect(color_rect, color_flip));
    tr_tc_a->push_back(atlas_rect(alpha_rect, alpha_flip));
    color->push_back(tint);
}

// Draws the queued sprites in one call, in the order they were added, so with this material's
// blending later sprites lie over earlier ones. The queue is emptied even when the batch is too
// large and is skipped, so the next batch starts clean.
void effects::flush_particles()
{
    if (!ready)
        return;
    const int n = static_cast<int>(tr_pos->size());
    // More quads than the index buffer holds: the whole range would be refused.
    if (n > 0 && n <= max_quads) {
        use_world_space();
        quads.bind();
        particles_material.set("default");
        zuk_render::vbo::draw(0, 6 * n, quads.element, 1);
        particles_material.unset();
        zuk_render::vbo::unbind();
    }
    clear_particles();
}

void effects::draw_plane_trail(const plane_trail &trail)
{
    if (!ready || trail.points.empty())
        return;
    // Points are stored oldest first, so a trail longer than max_quads loses its newest points
    // here, not its tail.
    const size_t n = std::min(trail.points.size(), static_cast<size_t>(max_quads));
    tr_pos->assign(trail.points.begin(), trail.points.begin() + static_cast<std::ptrdiff_t>(n));
    tr_dir->assign(trail.directions.begin(),
                   trail.directions.begin() + static_cast<std::ptrdiff_t>(std::min(n, trail.directions.size())));
    *tr_param = zuk_math::vec4(trail.length, 0, 0, 0);
    use_world_space();
    trail_strip.bind();
    trail_material.set("default");
    zuk_render::vbo::draw(0, 2 * static_cast<int>(n), trail_strip.element, 1);
    trail_material.unset();
    zuk_render::vbo::unbind();
}

// Walks the ring from the oldest puff to the newest, so that newer ones blend over older ones.
// Head is the slot the next puff will take, so the oldest sits count slots behind it: with head 3
// and count 5 the slots are 18, 19, 0, 1, 2.
void effects::draw_fire_trail(const fire_trail &trail)
{
    if (!ready)
        return;
    clear_particles();
    const int n = std::clamp(trail.count, 0, fire_trail::slots);
    const int head = trail.head % fire_trail::slots;
    for (int i = 0; i < n; ++i) {
        // Oldest first; kept in 0..19 whatever head and count hold.
        int slot = (head - n + i) % fire_trail::slots;
        // The remainder of a negative number is negative in C++: head 3 with count 5 starts at -2,
        // which becomes 18.
        if (slot < 0)
            slot += fire_trail::slots;
        const size_t s = static_cast<size_t>(slot);
        // The newest seven puffs burn and the rest are smoke: of 20, those with i from 13 up. A
        // trail of seven or fewer is all flame.
        const bool flame = i + 7 >= n;
        const float c = flame ? 1.6f : 1.0f;
        const int frame = trail.frames[s];
        // Flame and smoke use the same cell. Smoke is flipped, so its origin moves 128 down to the
        // cell's lower edge: frame 20 is at x 512, with y 128 for flame and y 256 running back to
        // 128 for smoke.
        const zuk_math::vec4 color_rect(static_cast<float>(128 * (frame % 16)),
                                        static_cast<float>(128 * (frame / 16) + (flame ? 0 : 128)), 128, 128);
        const zuk_math::vec4 alpha_rect(static_cast<float>(640 + trail.variants[s]), 1408, 128, 128);
        const zuk_math::vec4 &puff = trail.puffs[s];
        // Opacity rises with i, from 0.1 for the oldest puff to 0.575 for the newest of a full
        // ring. It does not depend on n, so the newest puff of a short trail is fainter.
        add_particle(puff.w, puff.xyz(), color_rect, !flame, alpha_rect, true,
                     zuk_math::vec4(c, c, c, 0.1f + static_cast<float>(i) * 0.5f / 20), {0, 0}, trail.rotations[s],
                     1);
    }
    flush_particles();
}

// Draws one spark as a single quad with the bullet material, replacing the colour, texture
// rectangle and size that draw_bullets sets for itself. At age 250 ms the frame is 25 % 16 = 9, so
// the rectangle starts at 576 / 2048 = 0.28125.
void effects::draw_particle(const aircraft_particle &particle)
{
    if (!ready)
        return;
    use_world_space();
    // 16 frames in a row of the atlas, one every 10 ms, each 64 texels wide.
    const int frame = (particle.age / 10) % 16;
    *b_color = zuk_math::vec4(1.5686275f, 0.5772549f, 0.4392157f, 0.5019608f);
    *b_tc = zuk_math::vec4(static_cast<float>(64 * frame) / 2048.0f, 0.6875f, 0.03125f, -0.0625f);
    *b_size = zuk_math::vec4(0.6f, 3.0f, 0, 0);
    tr_pos->assign(1, zuk_math::vec4(particle.position, 0));
    b_dir->assign(1, zuk_math::vec4(particle.direction, 0));

    quads.bind();
    bullets_material.set("default");
    zuk_render::vbo::draw(0, 6, quads.element, 1);
    bullets_material.unset();
    zuk_render::vbo::unbind();
}

// Makes one draw call for each segment, because the uniform arrays and the quad buffer hold a
// limited number of entries. bullets::add starts a new segment after 240, so 500 bullets take
// three calls of 240, 240 and 20.
void effects::draw_bullets(const bullets &list)
{
    if (!ready || list.segments.empty())
        return;
    use_world_space();
    *b_color = zuk_math::vec4(1.5874511f, 0.627451f, 0.5207843f, 0.627451f);
    *b_tc = zuk_math::vec4(0.71875f, 0.5625f, 0.03125f, 0.03125f);
    *b_size = zuk_math::vec4(0.15f, 30, 0, 0);
    quads.bind();
    for (const bullets::segment &segment : list.segments) {
        const size_t n = std::min(segment.positions.size(), segment.directions.size());
        if (n == 0)
            continue;
        tr_pos->assign(segment.positions.begin(), segment.positions.begin() + static_cast<std::ptrdiff_t>(n));
        b_dir->assign(segment.directions.begin(), segment.directions.begin() + static_cast<std::ptrdiff_t>(n));
        // Set inside the loop, after the arrays are filled, because their contents differ for each
        // segment.
        bullets_material.set("default");
        // A segment past 240 would overrun the index buffer and is refused whole.
        zuk_render::vbo::draw(0, 6 * static_cast<int>(n), quads.element, 1);
        bullets_material.unset();
    }
    zuk_render::vbo::unbind();
}

void effects::draw_engine_stream(const engine_record &engine)
{
    if (!ready || engine.intensity < 0.01f)
        return;
    // Vectors are rows here, so the product applies from left to right: turn the cone, move it to
    // the engine, then go to view space. Swapping the first two would swing the engine's position
    // about the world origin.
    const zuk_math::mat4 placement =
        zuk_math::mat4(engine.rotation) * zuk_math::mat4::translation(engine.position) *
        zuk_scene::get_camera().get_view_matrix();
    zuk_render::transform::set_modelview_matrix(placement);
    *stream_param = zuk_math::vec4(engine.p1, engine.p2, engine.p3, static_cast<float>(engine.time % 2000) * 0.0005f);
    const float length = engine.intensity * 5;
    *stream_vector_l = zuk_math::vec4(engine.left * length, 0);
    *stream_vector_r = zuk_math::vec4(engine.right * length, 0);
    engine_stream.bind();
    engine_stream_material.set("default");
    // A distance of at most 0.001 between nozzles means one engine, which draws only the cone of
    // side -1 at the start of the index list. The phase in stream_param runs from 0 towards 1
    // every 2000 ms: time 2500 gives 0.25.
    zuk_render::vbo::draw(0, engine.p2 > 0.001f ? engine_stream_both_cones : engine_stream_one_cone,
                          engine_stream.element, 1);
    engine_stream_material.unset();
    zuk_render::vbo::unbind();
}

// Queues two groups of flame sheets and then the debris, so debris is drawn over flame. Everything
// follows from blast.age in seconds and the random values its constructor picked, so the same
// record at the same age looks the same.
void effects::draw_explosion(const explosion &blast)
{
    if (!ready)
        return;
    clear_particles();
    const float age = blast.age;
    // Full for the first second, then down to 0.5 at 1.5 s and 0 at 2 s. The flame reaches its
    // full size, 1.6 times the radius, at that same 2 s.
    const float flame_alpha = age <= 1 ? 1.0f : 1.0f - (age - 1);
    const float flame_size = std::min(age * 0.5f, 1.0f) * blast.radius * 1.6f;
    // Plays 33 frames in 5 seconds, the life given by explosions_of_one_side. At 2.5 s the frame
    // is 16, the first of the second row: x 0, y 640.
    const int flame_frame = static_cast<int>(age / 5 * 33);
    const zuk_math::vec4 flame_rect(static_cast<float>(128 * (flame_frame % 16)),
                                    static_cast<float>(128 * (flame_frame / 16) + 512), 128, 128);
    struct group {
        const std::vector<float> &angles;
        const std::vector<int32_t> &flags;
        float aspect;
        zuk_math::vec4 base;
    };
    const group groups[] = {{blast.group_one_angles, blast.group_one_flags, 0.4f, {1920, 768, 64, 256}},
                            {blast.group_two_angles, blast.group_two_flags, 0.2f, {1664, 768, 128, 256}}};
    for (const group &g : groups) {
        const size_t n = std::min(g.angles.size(), g.flags.size());
        for (size_t k = 0; k < n; ++k) {
            // The flag, 0 or 1, picks one of two neighbouring shapes. In group one they start at x
            // 1920 and 1984, in group two at 1664 and 1792.
            const zuk_math::vec4 alpha_rect(g.base.x + static_cast<float>(g.flags[k]) * g.base.z, g.base.y, g.base.z,
                                            g.base.w);
            add_particle(flame_size, blast.position, flame_rect, true, alpha_rect, false,
                         zuk_math::vec4(1, 1, 1, flame_alpha), {0, -0.9f}, g.angles[k], g.aspect);
        }
    }

    // Debris flies out quickly for one second and then barely drifts: w is 1.02 at 1 s and 1.1 at
    // 5 s. With radius 10 a piece is 2.55 units from the centre at 1 s and 7.65 in size.
    const float w = std::min(age, 1.0f) + age / 5 * 0.1f;
    // Holds 0.9 until 1.5 s, then fades to 0 at about 2.06 s, just after the flame.
    const float debris_alpha = age <= 1.5f ? 0.9f : 0.9f - (age - 1.5f) * 1.6f;
    // Reaches frame 33 at 2 s and stays there, unlike the flame frames, which run on with age.
    const int debris_frame = static_cast<int>(std::min(age * 0.5f, 1.0f) * 33);
    const zuk_math::vec4 debris_rect(static_cast<float>(128 * (debris_frame % 16)),
                                     static_cast<float>(128 * (debris_frame / 16)), 128, 128);
    const size_t debris = std::min({blast.debris_directions.size(), blast.debris_angles.size(),
                                    blast.debris_variants.size()});
    for (size_t k = 0; k < debris; ++k) {
        const zuk_math::vec3 at = blast.position + blast.debris_directions[k] * (w * blast.radius * 0.25f);
        const zuk_math::vec4 alpha_rect(static_cast<float>(128 * blast.debris_variants[k]), 1920, 128, 128);
        add_particle(blast.radius * w * 0.75f, at, debris_rect, false, alpha_rect, true,
                     zuk_math::vec4(1.6f, 1.6f, 1.6f, debris_alpha), {0, 0}, blast.debris_angles[k], 1);
    }
    flush_particles();
}

void effects::draw_explosion_heat(const explosion &blast)
{
    if (!ready || blast.age > 3)
        return;
    clear_particles();
    // Runs from 0 to 1 over the three seconds the haze lasts.
    const float t = blast.age / 3;
    const float d = (blast.position - zuk_scene::get_camera().get_pos()).length();
    // Close up the haze is strongest; 100 / 0 is infinite and clamps to full strength too.
    const float near = d > 0 ? std::max(100 / d, 1.0f) : 100.0f;
    // From 100 units away or more, near is 1, so the strength falls from 0.18 to 0 over the three
    // seconds. Closer up it starts higher: at 50 units and 1.5 s it is (2 - 0.5) * 0.18 = 0.27.
    const float v = (near - t) * 0.18f;
    add_particle(blast.radius * (std::min(blast.age, 1.0f) + t * 0.1f) * 3, blast.position, heat_rect, false,
                 heat_rect, false, zuk_math::vec4(v, v, v, v), {0, 0}, 0, 1);
    flush_particles();
}

// Places two haze sprites behind one another for a single nozzle, or two for each of a pair, in
// the engine's own axes. Intensity is not looked at, so haze appears without afterburner too.
void effects::draw_engine_heat(const engine_record &engine)
{
    if (!ready)
        return;
    clear_particles();
    // One full turn in radians every 23,975 ms; the small factor is 1 / 23975.
    float c = static_cast<float>(engine.time % 23975) * 4.1710115e-5f * 2 * pi;
    const zuk_math::vec4 tint(0.1f, 0.1f, 0.1f, 0.1f);
    const auto add = [&](float x, float y, float rotation) {
        add_particle(2, engine.position + engine.rotation.rotate(zuk_math::vec3(x, y, 0)), heat_rect, false,
                     heat_rect, false, tint, {0, 0}, rotation, 1);
    };
    for (float y : {-1.0f, 0.0f}) {
        // The factor carries over between rows, so the second turns at 1.75 * 1.75 = 3.0625 times
        // the base angle and the sprites do not rotate in step. Paired nozzles turn in opposite
        // directions.
        c *= 1.75f;
        if (engine.p2 > 0.001f) {
            add(-engine.p2 / 2, y, -c);
            add(engine.p2 / 2, y, c);
        } else {
            add(0, y, c);
        }
    }
    flush_particles();
}

void effects::draw_air(const air_effect &air)
{
    if (!ready || air.puffs.empty())
        return;
    const float speed = air.velocity.length();
    // Puffs still fading after the aircraft stopped have no direction to streak along.
    if (!(speed > 0))
        return;
    const size_t n = std::min(air.puffs.size(), static_cast<size_t>(air_effect::max_puffs));
    *air_pos = zuk_math::vec4(air.position, 0);
    *air_dir = zuk_math::vec4(air.velocity / speed, speed);
    // May include spent puffs with a life of 0: air_effect::update trims only the end of the list,
    // so they stay in front of living ones and still take a quad.
    air_param->assign(air.puffs.begin(), air.puffs.begin() + static_cast<std::ptrdiff_t>(n));
    use_world_space();
    quads.bind();
    air_material.set("default");
    zuk_render::vbo::draw(0, 6 * static_cast<int>(n), quads.element, 1);
    air_material.unset();
    zuk_render::vbo::unbind();
}

void sweep_kept_trails(std::vector<plane_trail> &kept)
{
    // Age is in milliseconds, so a kept trail goes once it is past five seconds; at exactly 5000
    // it still stays.
    std::erase_if(kept, [](const plane_trail &t) { return t.age > 5000; });
}

void sweep_kept_trails(std::vector<missile_trail> &kept)
{
    // Measured from end_time, not from the trail's start: one that ended at 12 goes once its time
    // passes 17.
    std::erase_if(kept, [](const missile_trail &t) { return t.time - t.end_time > 5.0f; });
}

} // namespace renderer
