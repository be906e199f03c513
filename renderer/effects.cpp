#include "renderer/effects.h"

#include "containers/shared_textures.h"
#include "engine/render/transform.h"
#include "engine/scene/camera.h"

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
static_assert(sizeof(quad_vertex) == 20, "the quad buffer's stride is 20 bytes");

// Records are drawn in world coordinates: the camera's view is the whole model-view.
void use_world_space()
{
    zuk_render::transform::set_modelview_matrix(zuk_scene::get_camera().get_view_matrix());
}

} // namespace

effects::~effects() { quads.release(); }

void effects::init()
{
    if (ready)
        return;
    ready = true;
    // A missing atlas leaves the empty texture: the materials then bind their placeholder.
    atlas = get_shared_texture(load_shared_texture("Effect/Effect.nut"));

    tr_pos = zuk_scene::proxy<param_array>(param_array());
    b_dir = zuk_scene::proxy<param_array>(param_array());
    b_color = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    b_tc = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    b_size = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());

    build_quads();
    build_bullets_material();
}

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

void effects::build_bullets_material()
{
    zuk_scene::material_internal &m = bullets_material;
    make_material(m, "shaders/bullets.nsh", zuk_render::blend_mode::one);
    m.set_param_array(m.get_param_idx("tr pos"), tr_pos);
    m.set_param_array(m.get_param_idx("b dir"), b_dir);
    m.set_param(m.get_param_idx("b color"), b_color);
    m.set_param(m.get_param_idx("b tc"), b_tc);
    m.set_param(m.get_param_idx("b size"), b_size);
}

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

} // namespace renderer
