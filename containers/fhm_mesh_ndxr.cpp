// An NDXR chunk as a scene mesh: one material per draw range over the object shader, a
// per-polygon parameter texture, and the model's animations as layers.

#include "containers/fhm_mesh.h"

#include "containers/ndxr_mesh.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/render/current_state.h"
#include "engine/scene/material.h"
#include "engine/scene/shader_internal.h"

#include <cstddef>

const zuk_math::vec3 fhm_mesh::light_dir = zuk_math::vec3(0.5f, 1.0f, 0.5f).normalized();

namespace {

// Rows of the parameter texture.
constexpr int params_rows = 5;
constexpr int alpha_row = 3;
constexpr int light_row = 4;

// The texture a material's first texture id names: the served game's textures are shared by
// id, registered before the meshes that use them load.
const zuk_scene::texture_internal &texture_by_id(uint32_t id) { return renderer::get_shared_texture(id); }

// What the object shader draws with, before each range gets its own copy.
zuk_scene::material_internal template_material(const zuk_scene::texture_proxy &params)
{
    zuk_scene::material_internal m;
    zuk_scene::material_internal::pass &pass = m.get_pass(m.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal("shaders/object.nsh"));
    pass.cull = 1;
    pass.cull_mode = zuk_render::cull_order::ccw;
    pass.depth_comp = zuk_render::depth_func::not_greater;
    const int light = m.get_param_idx("light dir");
    if (light >= 0)
        m.set_param(light, zuk_math::vec4(fhm_mesh::light_dir, 0));
    m.set_texture("params", params);
    return m;
}

// Builds with nearest filtering: each texel is one polygon's values, never a blend.
void build_params_texture(zuk_scene::texture_proxy &texture, const std::vector<zuk_math::vec4> &params, int width)
{
    zuk_render::texture_defaults &defaults = zuk_render::get_texture_defaults();
    const zuk_render::texture_defaults saved = defaults;
    defaults.min_filter = defaults.mag_filter = defaults.mip_filter = 0;
    texture.create();
    texture->build(params.data(), static_cast<unsigned>(width), params_rows, zuk_render::texture_format::color_rgba32f);
    defaults = saved;
}

} // namespace

bool fhm_mesh::read_ndxr(zuk_memory::memory_reader &reader, const zuk_render::skeleton &skeleton,
                         const animation_map &animations, mesh_record &record)
{
    ndxr_mesh parsed;
    if (!parsed.load(reader.get_data(), reader.get_remained(), skeleton))
        return false;

    zuk_scene::shared_mesh payload;
    payload.skeleton = skeleton;
    const zuk_math::vec3 centre(parsed.sphere[0], parsed.sphere[1], parsed.sphere[2]);
    // Half the radius, as the shadow camera is fitted to it.
    const float half = 0.5f * parsed.sphere[3];
    payload.box = zuk_math::aabb(centre, zuk_math::vec3(half, half, half));
    // Culling goes by the whole sphere, so that a model reaching past the stored box still draws.
    const float radius = parsed.sphere[3];
    payload.cull_box = zuk_math::aabb(centre, zuk_math::vec3(radius, radius, radius));

    if (skeleton.get_bones_count() >= 250) {
        static zuk_log::stdout_log out;
        out << "bones " << skeleton.get_bones_count() << "\n";
    }

    const int width = static_cast<int>(parsed.total_polygons);
    record.params.assign(static_cast<size_t>(params_rows) * parsed.total_polygons, zuk_math::vec4());
    for (const auto &object : parsed.objects)
        for (const ndxr_mesh::polygon_info &p : object) {
            const size_t c = p.global_index;
            record.params[c + alpha_row * size_t(width)] =
                p.alpha ? zuk_math::vec4(8.0f / 255.0f, 0, 0, 0) : zuk_math::vec4(-1, 0, 0, 0);
            record.params[c + light_row * size_t(width)] =
                p.lit ? zuk_math::vec4(1, 0, 0, 0) : zuk_math::vec4(0.6f, 0.4f, 0, 0);
        }
    if (width > 0)
        build_params_texture(record.params_texture, record.params, width);
    else
        record.params_texture.create();
    const zuk_scene::material_internal material = template_material(record.params_texture);

    parsed.build_groups();
    for (const ndxr_mesh::group &g : parsed.groups)
        for (const ndxr_mesh::polygon_info &p : g.polygons) {
            zuk_scene::shared_mesh::group range;
            range.offset = p.first_index;
            range.count = p.index_count;
            range.type = zuk_render::element_type::triangle_strip;
            range.material_idx = static_cast<int32_t>(payload.materials.size());
            payload.groups.push_back(range);

            zuk_scene::material_internal &m = payload.materials.emplace_back(material);
            if (!p.texture_ids.empty())
                m.set_texture("diffuse", texture_by_id(p.texture_ids.front()));
            if (p.transparent) {
                zuk_scene::material_internal::pass &pass = m.get_pass(m.get_pass_idx("default"));
                pass.blend = 1;
                pass.blend_src = zuk_render::blend_mode::src_alpha;
                pass.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
            }
        }

    zuk_render::vbo &vbo = payload.vertices;
    vbo.set_vertex_pos(offsetof(ndxr_mesh::vertex, pos), 3, zuk_render::vertex_atrib_type::float32);
    vbo.set_tc(0, offsetof(ndxr_mesh::vertex, uv), 3, zuk_render::vertex_atrib_type::float32);
    vbo.set_normal(offsetof(ndxr_mesh::vertex, normal), 3, zuk_render::vertex_atrib_type::half_float);
    vbo.set_tc(1, offsetof(ndxr_mesh::vertex, tangent_b), 3, zuk_render::vertex_atrib_type::half_float);
    vbo.set_tc(2, offsetof(ndxr_mesh::vertex, tangent_a), 3, zuk_render::vertex_atrib_type::half_float);
    vbo.set_tc(3, offsetof(ndxr_mesh::vertex, bones), 4, zuk_render::vertex_atrib_type::float32);
    vbo.set_tc(4, offsetof(ndxr_mesh::vertex, weights), 4, zuk_render::vertex_atrib_type::float32);

    record.mesh.create(payload);
    // The buffers are made in the cache's entry, which gives them back however the load ends.
    if (!parsed.vertices.empty()) {
        zuk_render::vbo &buffers = record.mesh.get()->vertices;
        buffers.set_vertex_data(parsed.vertices.data(), sizeof(ndxr_mesh::vertex),
                                static_cast<int>(parsed.vertices.size()));
        if (parsed.uses_32bit_indices())
            buffers.set_index_data(parsed.indices32.data(), 4, static_cast<int>(parsed.indices32.size()));
        else if (!parsed.indices16.empty())
            buffers.set_index_data(parsed.indices16.data(), 2, static_cast<int>(parsed.indices16.size()));
    }
    record.mesh.init_instance();
    renderer::call_loading_callback();

    // Layers in name order; the id is the name's first four characters, big-endian.
    int layer = 0;
    for (const auto &[name, anim] : animations) {
        uint32_t id = 0;
        for (size_t i = 0; i < 4; ++i)
            id = id << 8 | (i < name.size() ? static_cast<uint8_t>(name[i]) : 0u);
        attach_animation(record.mesh, anim, layer);
        const zuk_scene::shared_animation *payload_anim = anim.get();
        const float duration = payload_anim ? static_cast<float>(payload_anim->get_duration()) : 0.0f;
        record.animation_ids[id] = {id, duration, duration != 0 ? 1.0f / duration : 0.0f, layer};
        ++layer;
    }
    record.mesh.update(0);
    return true;
}

void fhm_mesh::attach_animation(zuk_scene::mesh_internal &mesh, const zuk_scene::animation &anim, int layer)
{
    mesh.set_anim(zuk_scene::animation_proxy(anim), layer);
}
