/*
 * Loads a location's clouds and draws them in two kinds: flat quads, and groups of sprites
 * repeated at many placements. load() reads the layout through read_bdd(), then builds both kinds
 * into one vertex buffer, sprites first, so that draw_obj() and draw_flat() each use their own
 * range of it. Colours and light go to the shaders once, at loading; between draws of sprite
 * groups only the placement changes. draw_obj() sorts the placements around the current camera,
 * which must be set beforehand. Both draws change the shared render state through begin_draw() and
 * end_draw().
 */
#include "renderer/clouds.h"

#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/memory_reader.h"
#include "engine/render/current_state.h"
#include "engine/render/transform.h"
#include "engine/resources/resources_provider.h"
#include "engine/scene/camera.h"
#include "renderer/location_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace renderer {
namespace {

constexpr std::size_t header_size = 156;
// Sizes are in bytes and must match what the readers below consume per record, since
// present_records() uses them to limit the counts: 44 bytes are eleven floats.
constexpr std::size_t sprite_size = 44;
constexpr std::size_t boc_header_size = 12;
// One sprite file for each letter from A to E.
constexpr int letters = 5;

// A quad's corners as two triangles.
constexpr float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};

using vertex = std::array<float, clouds::vertex_floats>;

// How many of `count` records of `size` bytes the reader still holds, a partly present
// last record included; the rest are dropped (the counts come from the file and may promise
// far more than it holds).
std::size_t present_records(const zuk_memory::memory_reader &in, std::uint32_t count, std::size_t size,
                            const std::string &name, const char *what)
{
    // Rounds up: with 20 bytes left and 8 per record this gives (20 + 7) / 8 = 3, so a promised
    // count of 5 is cut to 3.
    const std::size_t present = (in.get_remained() + size - 1) / size;
    if (count <= present)
        return count;
    zuk_log::get_log() << name << ": " << static_cast<unsigned long long>(count - present) << " " << what
                       << " records past the end of the file\n";
    return present;
}

void read_pairs(zuk_memory::memory_reader &in, std::uint32_t count, std::vector<clouds::pair> &out,
                const std::string &name, const char *what)
{
    // Each pair is two floats, hence 8 bytes. Reading moves the shared reader on, so arrays must
    // be read in the order in which they lie in the file.
    out.resize(present_records(in, count, 8, name, what));
    for (clouds::pair &p : out) {
        p[0] = in.read_float();
        p[1] = in.read_float();
    }
}

std::array<float, 4> scaled_color(const std::array<float, 3> &c, float scale)
{
    // Brings a 0 to 255 colour to the range 0 to 1 before applying the strength: 51 at a scale of
    // 2 gives 0.4. The result is not capped at 1.
    return {c[0] / 255.0f * scale, c[1] / 255.0f * scale, c[2] / 255.0f * scale, 0.0f};
}

void set_uniform(zuk_scene::shader_internal &shader, const char *name, const std::array<float, 4> &v)
{
    const int idx = shader.get_uniform_idx(name);
    if (idx >= 0)
        shader.set_uniform_value(idx, v[0], v[1], v[2], v[3]);
}

// Blending by alpha, no culling, depth tested but not written; the view of the current
// camera.
void begin_draw(const zuk_render::vbo &buffer, zuk_scene::shader_internal &shader,
                const zuk_scene::texture_internal &texture)
{
    zuk_render::transform::set_modelview_matrix(zuk_scene::get_camera().get_view_matrix());
    zuk_render::render_state &state = zuk_render::get_current_state();
    state.blend = 1;
    state.blend_src = zuk_render::blend_mode::src_alpha;
    state.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
    state.cull = 0;
    state.depth_test = 1;
    state.depth_comp = zuk_render::depth_func::less;
    // If the quads wrote depth, their transparent parts would hide whatever is drawn behind them
    // later.
    state.depth_write = false;
    buffer.bind();
    shader.set();
    state.textures[0] = texture.get_handle();
}

// Depth writes go back on too: later clears and draws that set no state of their own
// expect them.
void end_draw()
{
    zuk_render::render_state &state = zuk_render::get_current_state();
    state.blend = 0;
    state.depth_write = true;
    state.textures[0] = -1;
    zuk_render::vbo::unbind();
}

} // namespace

bool clouds::read_bdd(const char *name, clouds &into)
{
    // Emptied before anything can fail, so a false result never leaves the previous location's
    // data behind.
    into.bdd = bdd_data();
    if (!name)
        return false;
    const std::string bytes = zuk_resources::read_resource_start(zuk_resources::get_resources_provider(), name);
    if (bytes.empty())
        return false;
    zuk_memory::memory_reader in(bytes.data(), bytes.size());
    // A file shorter than the header fills only the front of this copy. The counts are read from
    // the copy, which has its full size whatever the file's length.
    std::copy_n(bytes.begin(), std::min(bytes.size(), header_size), into.bdd.header.begin());
    zuk_memory::memory_reader header(into.bdd.header.data(), header_size);
    auto count_at = [&header](std::size_t offset) {
        header.seek(offset);
        return header.read_uint32();
    };
    const std::uint32_t flat = count_at(16), second = count_at(28), third = count_at(40), fourth = count_at(56),
                        placements = count_at(68);
    in.skip(header_size);
    // The arrays follow the header one after another without offsets of their own, so leaving out
    // or swapping one read would shift all those after it.
    read_pairs(in, flat, into.bdd.flat, name, "flat-cloud");
    read_pairs(in, second, into.bdd.second, name, "second-array");
    read_pairs(in, third, into.bdd.third, name, "third-array");
    read_pairs(in, fourth, into.bdd.fourth, name, "fourth-array");
    into.bdd.placements.resize(present_records(in, placements, 12, name, "placement"));
    for (placement &p : into.bdd.placements) {
        p.unused = in.read_uint32();
        p.x = in.read_float();
        p.z = in.read_float();
    }
    return true;
}

bool clouds::load(const char *location_name, const location_params &params)
{
    // Releasing first means that a failed load leaves no clouds at all, rather than those of the
    // location before.
    release();
    if (!location_name)
        return false;
    const std::string location = location_name;
    if (!read_bdd(("Effect/" + location + "/cloud_" + location + ".BDD").c_str(), *this))
        return false;

    std::vector<vertex> vertices;
    for (int letter = 0; letter < letters; ++letter) {
        const std::string name =
            "Effect/" + location + "/ObjCloud/Level2_" + static_cast<char>('A' + letter) + ".BOC";
        const std::string bytes =
            zuk_resources::read_resource_start(zuk_resources::get_resources_provider(), name.c_str());
        // A group is added for each letter even when its file is absent or too short; it then has
        // no vertices. This keeps every letter at its own index, on which the choice of group in
        // draw_obj() rests.
        group g;
        g.first_vertex = static_cast<int>(vertices.size());
        if (bytes.size() >= boc_header_size) {
            zuk_memory::memory_reader in(bytes.data(), bytes.size());
            const std::uint32_t count = in.read_uint32();
            g.value = in.read_float();
            // Passes over the last 4 bytes of the 12-byte header, so that the sprites are read
            // from their start.
            in.skip(4);
            g.sprites.resize(present_records(in, count, sprite_size, name, "sprite"));
            for (sprite &s : g.sprites)
                for (float &f : s)
                    f = in.read_float();
        }
        for (const sprite &s : g.sprites)
            for (const auto &c : corners) {
                // Turns a corner from -1..1 into 0..1 and flips the vertical: corner (-1, -1)
                // gives a = 0, b = 1. All six vertices share the sprite's position and carry their
                // corner along, which leaves spreading the quad to the shader.
                const float a = c[0] * 0.5f + 0.5f;
                const float b = 1.0f - (c[1] * 0.5f + 0.5f);
                vertices.push_back({s[0], s[1], s[2], s[4] + s[6] * a, s[5] + s[6] * b,
                                    s[7] + (s[9] * a + 0.5f) * 0.01f, s[8] + (s[9] * b + 0.5f) * 0.01f, c[0], c[1],
                                    s[3], s[3]});
            }
        g.vertex_count = 6 * static_cast<int>(g.sprites.size());
        groups.push_back(std::move(g));
    }
    // Taken before the flat quads are added, because it is also where their range begins. Among
    // those, quad 5 uses shape 5 % 4 = 1, with a horizontal range of 0.25 to 0.5.
    obj_vertex_count = static_cast<int>(vertices.size());

    // Four cloud shapes side by side in the bottom quarter of the texture, in turn.
    for (std::size_t k = 0; k < bdd.flat.size(); ++k)
        for (const auto &c : corners)
            vertices.push_back({bdd.flat[k][0], 0.0f, bdd.flat[k][1],
                                (c[0] * 0.5f + 0.5f) * 0.25f + static_cast<float>(k % 4) * 0.25f,
                                (c[1] * 0.5f + 0.5f) * 0.25f + 0.75f, 0.0f, 0.0f, c[0], c[1], 0.0f, 0.0f});
    flat_vertex_count = static_cast<int>(vertices.size()) - obj_vertex_count;

    if (!vertices.empty()) {
        // The offsets follow the order in which the floats were pushed: three for the position,
        // then two sets of four at bytes 12 and 28, making 44 bytes in all. A change to the vertex
        // has to be made here as well.
        buffer.set_vertex_pos(0, 3);
        buffer.set_tc(0, 12, 4);
        buffer.set_tc(1, 28, 4);
        buffer.set_element_type(zuk_render::element_type::triangles);
        buffer.set_vertex_data(vertices.data(), static_cast<int>(sizeof(vertex)), static_cast<int>(vertices.size()));
    }

    obj_shader = zuk_scene::shader_internal("shaders/clouds.nsh");
    flat_shader = zuk_scene::shader_internal("shaders/clouds_hi_flat.nsh");
    obj_texture = load_nut_texture(("Effect/" + location + "/ObjCloud.nut").c_str());
    flat_texture = load_nut_texture(("Effect/" + location + "/FlatCloud.nut").c_str());

    const cloud_params &c = params.cloud;
    const float ambient = c.ambient_power * c.sky_sphere_intensity;
    const float diffuse = c.diffuse_power * c.sky_sphere_intensity;
    // Looked up once, because draw_obj() sets this uniform again for each placement.
    pos_uniform = obj_shader.get_uniform_idx("pos");
    set_uniform(obj_shader, "obj upper lower", {c.obj_upper, c.obj_lower, 0, 0});
    set_uniform(obj_shader, "amb low", scaled_color(c.lower_color, ambient));
    set_uniform(obj_shader, "amb up", scaled_color(c.upper_color, ambient));
    set_uniform(obj_shader, "diff", scaled_color(c.diffuse_color, diffuse));
    set_uniform(obj_shader, "diffuse min", {c.diffuse_min, 0, 0, 0});
    // Negated, so the shader receives the direction opposite to light_dir.
    set_uniform(obj_shader, "sprite light dir", {-params.light_dir.x, -params.light_dir.y, -params.light_dir.z, 0});
    set_uniform(flat_shader, "color", {1, 1, 1, c.hi_flat_alpha / 255.0f});

    order.assign(bdd.placements.size(), order_entry());
    return true;
}

void clouds::release()
{
    // With the layout, the groups and the counts all emptied, both draw methods return early until
    // the next load.
    bdd = bdd_data();
    buffer.release();
    obj_shader.unload();
    flat_shader.unload();
    obj_texture.release();
    flat_texture.release();
    pos_uniform = -1;
    groups.clear();
    order.clear();
    obj_vertex_count = 0;
    flat_vertex_count = 0;
}

void clouds::draw_flat()
{
    if (flat_vertex_count == 0 || !flat_shader.get())
        return;
    begin_draw(buffer, flat_shader, flat_texture);
    // The flat quads start right behind the sprite vertices and go out in a single unsorted draw.
    zuk_render::vbo::draw(obj_vertex_count, flat_vertex_count, zuk_render::element_type::triangles, 1);
    end_draw();
}

// The limit is 2 to the power of 32, the first value that no longer fits the key; converting a
// larger float would be undefined. Such distances and NaN share the highest key and sort as the
// farthest.
std::uint32_t clouds::distance_key(float squared_distance)
{
    // Written so that NaN fails the test too.
    if (!(squared_distance < 4294967296.0f))
        return 0xffffffffu;
    return squared_distance <= 0.0f ? 0u : static_cast<std::uint32_t>(squared_distance);
}

void clouds::sort_placements(float camera_x, float camera_z)
{
    order.resize(bdd.placements.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Only the horizontal distance counts, as all placements are drawn at one height. It stays
        // squared: offsets of 30 and 40 give a key of 2500 for a distance of 50, so max_key has to
        // be a squared distance too.
        const float dx = bdd.placements[i].x - camera_x;
        const float dz = bdd.placements[i].z - camera_z;
        order[i] = {distance_key(dx * dx + dz * dz), static_cast<int>(i)};
    }
    std::stable_sort(order.begin(), order.end(), [](const order_entry &a, const order_entry &b) {
        // Farthest first, so that nearer clouds blend over those behind them. Equal keys put the
        // higher index first: keys 400, 100, 400 are drawn in the order 2, 0, 1.
        return a.key != b.key ? a.key > b.key : a.index > b.index;
    });
}

void clouds::draw_obj()
{
    if (bdd.placements.empty() || groups.empty() || !obj_shader.get())
        return;
    begin_draw(buffer, obj_shader, obj_texture);
    const zuk_math::vec3 eye = zuk_scene::get_camera().get_pos();
    sort_placements(eye.x, eye.z);
    for (const order_entry &e : order) {
        // Skips rather than stops: the farthest come first, so placements within range may still
        // follow.
        if (e.key > max_key)
            continue;
        // Chosen by the placement's own index, not its place in the sorted order, so a cloud keeps
        // its shape while the camera moves. With five groups, placement 7 uses group 2.
        const group &g = groups[static_cast<std::size_t>(e.index) % groups.size()];
        if (g.vertex_count == 0)
            continue;
        const placement &p = bdd.placements[static_cast<std::size_t>(e.index)];
        // The group's vertices are the same for every placement, so the position must be set
        // before each draw.
        obj_shader.set_uniform_value(pos_uniform, p.x, placement_height, p.z, 0);
        zuk_render::vbo::draw(g.first_vertex, g.vertex_count, zuk_render::element_type::triangles, 1);
    }
    end_draw();
}

} // namespace renderer
