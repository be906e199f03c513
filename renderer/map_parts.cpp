// Map parts: reading one placed model with its instances from an "mptx" chunk, and drawing
// the map-part lists instanced, one batch of instance entries per draw call.

#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/render/render_api.h"
#include "engine/render/vbo.h"
#include "engine/scene/camera.h"
#include "renderer/map_fhm.h"

#include <cmath>
#include <cstdint>

namespace renderer {
namespace {

// "mptx" header fields.
constexpr std::size_t texture_count_at = 18;
constexpr std::size_t texture_0_at = 40;
constexpr std::size_t texture_1_at = 64;
constexpr std::size_t transparency_at = 113;
constexpr std::size_t vertex_count_at = 120;
constexpr std::size_t instance_count_at = 128;
constexpr std::size_t sphere_at = 132;
// The body holds m instance records, then n positions, n texture coordinates and n normals, then
// the colours. With 3 instances and 100 vertices the records take 48 + 3200 bytes, so the colours
// begin at 148 + 3248 = 3396.
constexpr std::size_t body_at = 148;
// Body record sizes: an instance, and a vertex's position, texture coordinate and normal.
constexpr std::uint64_t instance_bytes = 16;
constexpr std::uint64_t vertex_bytes = 12 + 8 + 12;

// Both slots of a group always get a texture reference: a slot beyond the part's texture count, or
// one with id 0, falls back to black.
const zuk_scene::texture_internal &texture_or_black(bool listed, std::uint32_t id)
{
    return listed && id != 0 ? get_shared_texture(id) : get_black_texture();
}

// n texels a row, one row per instance, read as four 8-bit channels each; one white texel when
// the data is not 4 or 12 bytes a vertex and instance. Sampled exactly: nearest, clamped.
zuk_scene::texture_internal colour_texture(zuk_memory::memory_reader &r, std::uint32_t n, std::uint32_t m)
{
    // The caller has ruled out zero counts, so the division is defined, and the product is taken
    // in 64 bits so it cannot wrap. Integer division lets trailing bytes pass: for 300 values,
    // 1200 to 1499 remaining bytes all give 4.
    const std::uint64_t per_value = r.get_remained() / (std::uint64_t(n) * m);
    zuk_scene::texture_internal texture;
    if (per_value == 4 || per_value == 12) {
        texture.build(r.get_data(), n, m, zuk_render::texture_format::color_rgba);
    } else {
        const std::uint8_t white[4] = {255, 255, 255, 255};
        texture.build(white, 1, 1, zuk_render::texture_format::color_rgba);
    }
    zuk_render::texture *payload = texture.get();
    // Without a handle there is nothing to set filters on, so the texture goes back as it is.
    if (!payload || payload->handle < 0)
        return texture;
    // Each texel belongs to one vertex of one instance; blending filters would mix the colours of
    // neighbours that have nothing to do with each other.
    payload->min_filter = payload->mag_filter = payload->mip_filter = zuk_render::filter_nearest;
    zuk_render::get_render_api()->set_texture_filter(payload->handle, payload->min_filter, payload->mag_filter,
                                                     payload->mip_filter, payload->anisotropy);
    payload->set_wrap(zuk_render::wrap_mode::clamp, zuk_render::wrap_mode::clamp);
    return texture;
}

bool outside(const zuk_math::frustum &frustum, const zuk_math::vec3 &centre, const zuk_math::vec3 &half_extent)
{
    return !frustum.test_intersect(zuk_math::aabb(centre, half_extent));
}

// Both lists draw with the one map-part material, so the state is set before each list.
// draw_map_parts leaves it alone and, called directly, draws with whatever was set last.
void set_pass_state(location_terrain &terrain, bool transparent)
{
    zuk_scene::material_internal &material = terrain.map_parts_material;
    zuk_scene::material_internal::pass &pass = material.get_pass(material.get_pass_idx("default"));
    pass.blend = transparent ? 1 : 0;
    pass.blend_src = transparent ? zuk_render::blend_mode::src_alpha : zuk_render::blend_mode::one;
    pass.blend_dst = transparent ? zuk_render::blend_mode::one_minus_src_alpha : zuk_render::blend_mode::zero;
    pass.depth_write = !transparent;
}

} // namespace

bool read_mptx(location_terrain &terrain, const void *data, std::size_t size)
{
    zuk_memory::memory_reader r(data, size);
    r.seek(texture_count_at);
    const std::uint16_t texture_count = r.read_uint16();
    r.seek(texture_0_at);
    const std::uint32_t texture_0 = r.read_uint32();
    r.seek(texture_1_at);
    const std::uint32_t texture_1 = r.read_uint32();
    r.seek(transparency_at);
    // Read as signed, so only 1 to 127 count as transparent: a stored 200 becomes -56 and the part
    // lands in the opaque list.
    const auto transparency = static_cast<std::int8_t>(r.read_uint8());
    r.seek(vertex_count_at);
    const std::uint32_t n = r.read_uint32();
    r.seek(instance_count_at);
    const std::uint32_t m = r.read_uint32();
    r.seek(sphere_at);
    const zuk_math::vec3 sphere_centre = r.read_vec3();
    const float radius = r.read_float();
    if (n == 0 || m == 0)
        return true;

    // Guards the unsigned subtraction, which would wrap to a huge size for a chunk shorter than
    // its header.
    const std::uint64_t body = size > body_at ? size - body_at : 0;
    // The record sizes are 64-bit, so even the largest 32-bit counts do not overflow. Colours are
    // left out of the sum: a part without them is still accepted and gets the white texel.
    const std::uint64_t needed = m * instance_bytes + n * vertex_bytes;
    if (needed > body) {
        zuk_log::get_log() << "map part: " << m << " instances and " << n << " vertices need " << needed
                           << " bytes where the chunk holds " << body << ", ignored\n";
        return true;
    }
    r.seek(body_at);
    std::vector<map_part> &list = transparency > 0 ? terrain.transparent_parts : terrain.opaque_parts;
    // Added only after the size check, so a rejected chunk leaves no empty part in the list.
    list.emplace_back();
    map_part &part = list.back();

    map_part::group group;
    group.vertex_count = n;
    group.diffuse = texture_or_black(texture_count >= 1, texture_0);
    group.specular = texture_or_black(texture_count >= 2, texture_1);
    part.groups.push_back(group);
    // A radius of 2 gives a distance of 400, kept as 160000 so that drawing can compare squares
    // without a root.
    const float distance = radius * 200;
    part.draw_distance_sq = distance * distance;

    part.instances.resize(m);
    for (map_part::instance &instance : part.instances) {
        instance.position = r.read_vec3();
        instance.yaw = r.read_float();
        // The sphere centre is stored relative to the part; the box is the cube around that
        // sphere, moved to the instance.
        instance.box_centre = instance.position + sphere_centre;
        instance.box_half_extent = {radius, radius, radius};
    }

    // The chunk stores each attribute as its own run, while the buffer wants them interleaved. The
    // reader only moves forward, so these loops must keep the order of the runs.
    std::vector<map_part_vertex> vertices(n);
    for (map_part_vertex &v : vertices)
        v.position = r.read_vec3();
    for (map_part_vertex &v : vertices) {
        v.u = r.read_float();
        v.v = r.read_float();
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        vertices[i].normal = r.read_vec3();
        // The centre of this vertex's texel in a row of the colour texture: with 4 vertices,
        // 0.125, 0.375, 0.625 and 0.875.
        vertices[i].w = static_cast<float>((i + 0.5) / n);
    }

    // Takes whatever the reader has left, so it must follow all the record loops.
    part.color = colour_texture(r, n, m);

    part.vertex_buffer = map_part::make_vertex_buffer();
    // These byte offsets must match the layout of map_part_vertex; the three texture components
    // carry the colour column in w beside u and v.
    part.vertex_buffer->set_normal(12, 3);
    part.vertex_buffer->set_tc(0, 24, 3);
    part.vertex_buffer->set_vertex_data(vertices.data(), sizeof(map_part_vertex), static_cast<int>(n));
    call_loading_callback();
    return true;
}

zuk_render::vbo &get_empty_vbo()
{
    static zuk_render::vbo empty;
    // There is one shared object, so a reference kept from an earlier call sees this reset too.
    empty = zuk_render::vbo();
    return empty;
}

void draw_map_parts_opaque(location_terrain &terrain)
{
    set_pass_state(terrain, false);
    draw_map_parts(terrain, terrain.opaque_parts);
}

void draw_map_parts_transparent(location_terrain &terrain)
{
    set_pass_state(terrain, true);
    draw_map_parts(terrain, terrain.transparent_parts);
}

void draw_map_parts(location_terrain &terrain, const std::vector<map_part> &parts)
{
    // The holders come with the land build; without them there is no map-part pass to draw with.
    if (terrain.color.empty() || terrain.diffuse.empty() || terrain.specular.empty() || terrain.transform.empty())
        return;
    zuk_scene::camera &camera = zuk_scene::get_camera();
    const zuk_math::frustum &frustum = camera.get_frustum();
    const zuk_math::vec3 eye = camera.get_pos();
    // Placement comes from the instance entries, so the model transform must add nothing of its
    // own.
    zuk_scene::transform::get_identity().set();

    // A reference to the array in the terrain's holder, not a copy: what is pushed here is what
    // the material draws with.
    zuk_scene::material_internal::param_array &entries = *terrain.transform;
    bool drawn = false;
    for (const map_part &part : parts) {
        *terrain.color = part.color;
        const zuk_render::vbo &buffer = part.vertex_buffer ? *part.vertex_buffer : get_empty_vbo();
        const double instance_count = static_cast<double>(part.instances.size());
        for (std::size_t k = 0; k < part.groups.size(); ++k) {
            const map_part::group &group = part.groups[k];
            *terrain.diffuse = group.diffuse;
            *terrain.specular = group.specular;
            entries.clear();
            auto draw_batch = [&] {
                // Set again for each batch, because the entries, and between groups the textures,
                // have changed since the last one.
                terrain.map_parts_material.set("default");
                buffer.bind();
                zuk_render::vbo::draw(static_cast<int>(group.first_vertex), static_cast<int>(group.vertex_count),
                                      buffer.element, static_cast<int>(entries.size()));
                zuk_render::vbo::unbind();
                drawn = true;
            };
            for (std::size_t i = 0; i < part.instances.size(); ++i) {
                const map_part::instance &instance = part.instances[i];
                // Group -1 belongs to every group of the part; any other value shows only with the
                // group of that index.
                if (instance.group != -1 && instance.group != static_cast<int>(k))
                    continue;
                const zuk_math::vec3 to = instance.position - eye;
                if (to.x * to.x + to.y * to.y + to.z * to.z > part.draw_distance_sq)
                    continue;
                if (outside(frustum, instance.box_centre, instance.box_half_extent))
                    continue;
                // A full batch is drawn before the next entry goes in, and the rest after the
                // loop: 300 visible instances go out as 127, 127 and 46.
                if (entries.size() >= max_instances_per_draw) {
                    draw_batch();
                    entries.clear();
                }
                // The whole part carries the yaw in 1/512 radian steps, the fraction the row.
                const double yaw = std::floor(static_cast<double>(instance.yaw) * 512);
                // Uses the index in the whole list, not in the batch, so culling does not shift
                // colours between instances. The fraction stays between 0 and 1, so a floor
                // separates the two again: yaw 1.5 for instance 2 of 4 gives 768 + 0.625.
                const double row = (static_cast<double>(i) + 0.5) / instance_count;
                entries.push_back({instance.position.x, instance.position.y, instance.position.z,
                                   static_cast<float>(yaw + row)});
            }
            if (!entries.empty())
                draw_batch();
        }
    }
    // The material is set only inside a batch, so when everything was culled there is nothing to
    // undo.
    if (drawn)
        terrain.map_parts_material.unset();
}

} // namespace renderer
