/*
 * Records a missile's path as two growing lists and draws them from vertex buffers that init()
 * fills once. Each update() advances the trail's clock, moves or extends the ribbon's points and
 * may append a smoke puff. draw() only reads those lists: it cuts them into pieces that fit the
 * shader arrays, copies each piece into a proxy and issues one draw call per piece. The materials
 * receive those proxies in init(), so draw() passes new data just by writing through them, and
 * init() has to come first.
 */
#include "renderer/missile_trail.h"

#include "containers/shared_textures.h"
#include "engine/math/quat.h"
#include "engine/render/transform.h"
#include "engine/scene/camera.h"
#include "engine/scene/shader_internal.h"
#include "platform/random.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace renderer {
namespace {

constexpr float fade_seconds = 5.0f;
// Kept squared so that update() can compare it with length_sq() and skip the square root.
constexpr float puff_spacing_sq = 25.0f; // 5 units

// One smoke-quad corner: rotated corner, quad number, atlas coordinates.
struct smoke_vertex {
    // The quad number is a float because it travels as the third component of the position
    // attribute, which puts the atlas coordinates at byte 12.
    float x, y, quad;
    float u, v;
};
static_assert(sizeof(smoke_vertex) == 20, "the smoke buffer's stride is 20 bytes");

void set_blended_pass(zuk_scene::material_internal &material, const char *shader)
{
    zuk_scene::material_internal::pass &pass = material.get_pass(material.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal(shader));
    pass.blend = 1;
    pass.blend_src = zuk_render::blend_mode::src_alpha;
    pass.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
    // No culling, so a ribbon or quad shows whichever way it faces. No depth writes, so
    // overlapping translucent pieces do not hide one another.
    pass.cull = 0;
    pass.depth_write = false;
}

} // namespace

// ---- trail ---------------------------------------------------------------------------

void missile_trail::update(const zuk_math::vec3 &p, int dt)
{
    time += static_cast<float>(dt) * 0.001f;
    const zuk_math::vec4 here(p, time);

    std::size_t n = points.size();
    if (n < 1) {
        // Two equal points: from the next call on, the second last entry is the fixed point
        // measured from and the last is the moving head.
        points.assign(2, point{here, zuk_math::vec4()});
    } else {
        const zuk_math::vec3 q = n >= 2 ? points[n - 2].position.xyz() : zuk_math::vec3();
        const zuk_math::vec3 previous = n >= 2 ? points[n - 2].direction.xyz() : zuk_math::vec3();
        const zuk_math::vec3 offset = p - q;
        const float d = offset.length();
        // Too short to normalise: the offset itself stands for the direction.
        const zuk_math::vec3 u = d > 0.01f ? offset / d : offset;
        // The starting point's direction is zero, so the product is 0 and the first move beyond 1
        // unit fixes a point. Later, while the direction holds, the product stays at 1 and the
        // head slides on without adding points; any product below 1 counts as a turn.
        if (d > 1.0f && zuk_math::dot(u, previous) < 1.0f) {
            // The head stays where it was as a fixed point; a new head follows the missile.
            // A full segment's last point also begins the next segment.
            const point head = points.back();
            // With n = 240 the list grows to 242: entry 240 repeats entry 239 to open the new
            // segment, and entry 241 is the new head. The ribbon therefore has no gap between
            // segments, and a segment never holds a lone point.
            if (n % max_points == 0)
                points.push_back(head);
            points.push_back(head);
            // Read again so that the writes below land on the new head and leave the point just
            // fixed alone.
            n = points.size();
        }
        points[n - 1].position = here;
        const float length_before = n >= 2 ? points[n - 2].direction.w : 0.0f;
        points[n - 1].direction = zuk_math::vec4(u, d * 0.01f + length_before);
    }

    if (puffs.empty()) {
        // The fourth component becomes 0, 0.25 or 0.5 here, where later puffs carry their time.
        puffs.emplace_back(p, static_cast<float>(platform::rand15() % 3) * 0.25f);
        return;
    }
    // Measured from the last puff, not along the path, and at most one puff is added per call: a
    // jump of 12 units leaves one, not two.
    if ((p - puffs.back().xyz()).length_sq() > puff_spacing_sq)
        puffs.push_back(here);
}

// ---- drawer --------------------------------------------------------------------------

missile_trails::~missile_trails()
{
    trail_buffer.release();
    smoke_buffer.release();
}

void missile_trails::init()
{
    using param_array = zuk_scene::material_internal::param_array;
    const zuk_scene::texture_internal effect = get_shared_texture(load_shared_texture("Effect/EffectTrinity.nut"));
    param = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    trail_pos = zuk_scene::proxy<param_array>(param_array());
    trail_dir = zuk_scene::proxy<param_array>(param_array());
    smoke_pos = zuk_scene::proxy<param_array>(param_array());

    trail_material = zuk_scene::material_internal();
    set_blended_pass(trail_material, "shaders/missile_trail.nsh");
    trail_material.set_param_array(trail_material.get_param_idx("tr pos"), trail_pos);
    trail_material.set_param_array(trail_material.get_param_idx("tr dir"), trail_dir);
    trail_material.set_param(trail_material.get_param_idx("tr param"), param);
    trail_material.set_texture("diffuse", effect);

    // Two vertices per point, one on each side; the shader places them.
    std::vector<float> ribbon;
    // Two floats per vertex: the side and the point's index within its segment.
    ribbon.reserve(2 * ribbon_vertices);
    for (int i = 0; i < static_cast<int>(missile_trail::max_points); ++i)
        for (float side : {-1.0f, 1.0f}) {
            ribbon.push_back(side);
            ribbon.push_back(static_cast<float>(i));
        }
    trail_buffer.set_vertex_pos(0, 2);
    trail_buffer.set_element_type(zuk_render::element_type::triangle_strip);
    trail_buffer.set_vertex_data(ribbon.data(), static_cast<int>(2 * sizeof(float)), ribbon_vertices);

    smoke_material = zuk_scene::material_internal();
    set_blended_pass(smoke_material, "shaders/missile_smoke.nsh");
    smoke_material.set_param_array(smoke_material.get_param_idx("tr pos"), smoke_pos);
    smoke_material.set_param(smoke_material.get_param_idx("tr param"), param);
    smoke_material.set_texture("diffuse", effect);

    // Quad g: one of three atlas cells and a turn of its own, drawn in this order.
    static const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    std::vector<smoke_vertex> quads;
    std::vector<std::uint16_t> indices;
    quads.reserve(4 * smoke_quads);
    indices.reserve(6 * smoke_quads);
    for (int g = 0; g < smoke_quads; ++g) {
        const int a = platform::rand15() % 3;
        const int b = platform::rand15() % 1000;
        const float u0 = static_cast<float>(a) * 0.25f;
        // b runs from 0 to 999, so the angle covers 0 to just under a full turn.
        const float angle = static_cast<float>(b) * 0.002f * 3.1415927f;
        const float c = std::cos(angle), s = std::sin(angle);
        for (const auto &corner : corners) {
            const float x = corner[0], y = corner[1];
            // Only the position is rotated; the atlas coordinates come from the unrotated corner,
            // so the picture turns with its quad. For a = 1, u spans 0.25 to 0.5, while v spans
            // 0.75 to 1 for every quad.
            quads.push_back({x * c - y * s, y * c + x * s, static_cast<float>(g), (x + 1) * 0.5f * 0.25f + u0,
                             (y + 1) * 0.5f * 0.25f + 0.75f});
        }
        // The highest index is 4 * 499 + 3 = 1999, well within 16 bits.
        const int k = 4 * g;
        for (int offset : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<std::uint16_t>(k + offset));
    }
    smoke_buffer.set_vertex_pos(0, 3);
    smoke_buffer.set_tc(0, 12, 2);
    smoke_buffer.set_element_type(zuk_render::element_type::triangles);
    smoke_buffer.set_vertex_data(quads.data(), sizeof(smoke_vertex), 4 * smoke_quads);
    smoke_buffer.set_index_data(indices.data(), 2, 6 * smoke_quads);
}

void missile_trails::draw(const missile_trail &trail)
{
    if (param.empty())
        return;
    zuk_scene::camera &camera = zuk_scene::get_camera();
    zuk_render::transform::set_modelview_matrix(camera.get_view_matrix());

    param->x = trail.time;
    // Two seconds after the end this gives 1 - 2 / 5 = 0.6.
    param->y = trail.ended ? 1.0f - (trail.time - trail.end_time) / fade_seconds : 1.0f;

    trail_buffer.bind();
    const std::size_t points = trail.points.size();
    // Point indices in the buffer restart at 0 for each segment, so n points always use the first
    // 2n vertices of the strip.
    for (std::size_t first = 0; first < points; first += missile_trail::max_points) {
        const std::size_t n = std::min(points - first, missile_trail::max_points);
        trail_pos->resize(n);
        trail_dir->resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            (*trail_pos)[i] = trail.points[first + i].position;
            (*trail_dir)[i] = trail.points[first + i].direction;
        }
        trail_material.set("default");
        zuk_render::vbo::draw(0, 2 * static_cast<int>(n), trail_buffer.element, 1);
        trail_material.unset();
    }

    // The column runs from A, the last puff of its first segment, to B, the first puff of its
    // last. A column not begun yet is one empty segment.
    smoke_buffer.bind();
    const std::vector<zuk_math::vec4> &puffs = trail.puffs;
    constexpr std::size_t per_segment = missile_trail::max_puffs;
    // Subtracting 1 first keeps an exactly full segment from being followed by an empty one: 500
    // puffs give 0, 501 give 500 and 1200 give 1000.
    const std::size_t last_first = puffs.empty() ? 0 : (puffs.size() - 1) / per_segment * per_segment;
    const zuk_math::vec3 a = puffs.empty() ? zuk_math::vec3() : puffs[std::min(puffs.size(), per_segment) - 1].xyz();
    const zuk_math::vec3 b = puffs.empty() ? zuk_math::vec3() : puffs[last_first].xyz();
    const zuk_math::vec3 r = camera.get_rot().rotate(zuk_math::vec3(0, 0, 1));
    const bool forward = zuk_math::dot(zuk_math::vec3(r.x, r.y, -r.z), b - a) > 0;
    // Quad g stands for puff z + w * g of its segment: g itself going forward, 499 - g going
    // backward. Reversing the order thus needs no second index buffer.
    param->z = forward ? 0.0f : static_cast<float>(smoke_quads - 1);
    param->w = forward ? 1.0f : -1.0f;
    const int total = 6 * smoke_quads;
    auto draw_segment = [&](std::size_t first) {
        const std::size_t n = std::min(puffs.size() - first, per_segment);
        const int count = 6 * static_cast<int>(n);
        smoke_pos->assign(puffs.begin() + static_cast<std::ptrdiff_t>(first),
                          puffs.begin() + static_cast<std::ptrdiff_t>(first + n));
        smoke_material.set("default");
        // Going backward, a short segment must use the last quads, as the earlier ones map past
        // its end. With 300 puffs the draw starts at index 1200, which is quad 200 and puff 299,
        // and ends with quad 499 and puff 0.
        zuk_render::vbo::draw(forward ? 0 : total - count, count, smoke_buffer.element, 1);
        smoke_material.unset();
    };
    // The backward loop starts one segment too far and subtracts inside the call, because an
    // unsigned counter cannot drop below zero to stop it. From 1500 it draws 1000, 500 and 0.
    // Without puffs it makes a single call with a count of 0.
    if (forward)
        for (std::size_t first = 0; first <= last_first; first += per_segment)
            draw_segment(first);
    else
        for (std::size_t first = last_first + per_segment; first > 0;)
            draw_segment(first -= per_segment);
    zuk_render::vbo::unbind();
}

} // namespace renderer
