/*
 * Bakes a ring or wall around a position into vertices and draws it blended over the scene.
 * build_zone_mesh replaces the whole mesh, material included, so a colour from set_color has to be
 * given after it. The index count it leaves behind tells draw how to read the buffer: zero means
 * the ring's line strip, anything above means the wall's triangle strip.
 */
#include "renderer/gui/color_mesh.h"

#include "engine/scene/shader_internal.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace gui {

void color_mesh::draw()
{
    // The empty test has to come first, as the second one reads through the proxy.
    if (vbo.empty() || vbo->buffer.vertex_buffer < 0)
        return;
    transform.set();
    material.set("default");
    vbo->buffer.bind();
    if (index_count > 0)
        zuk_render::vbo::draw(0, index_count, zuk_render::element_type::triangle_strip, 1);
    else
        zuk_render::vbo::draw(0, vertex_count, zuk_render::element_type::line_strip, 1);
    zuk_render::vbo::unbind();
    material.unset();
    // Zone meshes go when the mission rebuilds its zones: leave no current transform that
    // points into one.
    zuk_scene::transform::get_identity().set();
}

void color_mesh::set_color(const zuk_math::vec4 &color)
{
    const int idx = material.get_param_idx("color");
    if (idx < 0)
        return;
    zuk_scene::material_internal::param &p = material.params[static_cast<std::size_t>(idx)];
    if (!p.value.empty())
        *p.value = color;
    else
        material.set_param(idx, color);
}

void build_zone_mesh(const zuk_math::vec3 &position, float radius, float height,
                     std::function<float(float x, float z)> ground_height, color_mesh &mesh)
{
    // Starts from a default mesh, dropping this mesh's share of its former buffer along with its
    // old transform and parameters.
    mesh = color_mesh();
    zuk_scene::material_internal::pass &pass = mesh.material.get_pass(mesh.material.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal("shaders/color.nsh"));
    pass.blend = 1;
    pass.blend_src = zuk_render::blend_mode::src_alpha;
    pass.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
    pass.depth_test = 0;
    pass.depth_write = false;

    constexpr int ring = 37;
    std::vector<zuk_math::vec4> points;
    points.reserve(2 * ring);
    for (int i = 0; i < ring - 1; ++i) {
        // Steps of 10 degrees: i = 9 gives about 1.5708, the point at position.z + radius.
        const float a = static_cast<float>(i) * 6.2831855f / 36;
        points.emplace_back(position.x + std::cos(a) * radius, position.y, position.z + std::sin(a) * radius, 1.0f);
    }
    // Runs before the ring is closed, so the callback is asked 36 times and the closing point gets
    // exactly the first one's height.
    if (ground_height)
        for (zuk_math::vec4 &p : points)
            p.y = ground_height(p.x, p.z);
    points.push_back(points.front());

    std::vector<uint16_t> indices;
    if (height > 0.1f) {
        for (int j = 0; j < ring; ++j) {
            const zuk_math::vec4 p = points[static_cast<std::size_t>(j)];
            // The top repeats the ground's contour, raised by height.
            points.emplace_back(p.x, p.y + height, p.z, 0.0f);
        }
        // Zigzags between ground and top: 0, 37, 1, 38, up to 36, 73. The last pair lies on the
        // first, which closes the wall.
        for (int j = 0; j < ring; ++j) {
            indices.push_back(static_cast<uint16_t>(j));
            indices.push_back(static_cast<uint16_t>(j + ring));
        }
    }

    mesh.vertex_count = static_cast<int32_t>(points.size());
    mesh.index_count = static_cast<int32_t>(indices.size());
    mesh.vbo.create();
    zuk_render::vbo &buffer = mesh.vbo->buffer;
    buffer.set_vertex_pos(0, 4);
    bool made = buffer.set_vertex_data(points.data(), static_cast<int>(sizeof(zuk_math::vec4)), mesh.vertex_count);
    if (made && !indices.empty())
        made = buffer.set_index_data(indices.data(), 2, mesh.index_count);
    if (!made)
        mesh.vbo.free(); // a mesh without its buffer draws nothing
}

} // namespace gui
