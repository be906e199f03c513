/*
 * Builds and draws the sky background: a vertex-coloured dome and a textured sun quad. A sky file
 * becomes a record of words, the record a table of 59 colours, and the table the colours of the
 * dome's rings, its last entry also serving as the fog colour. Loading releases what was loaded
 * before. Both draw calls return early when there is no vertex buffer, and both set the modelview
 * matrix themselves.
 */
#include "renderer/sky.h"

#include "containers/custom_locations.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/math/vec4.h"
#include "engine/memory/memory_reader.h"
#include "engine/render/current_state.h"
#include "engine/render/transform.h"
#include "engine/resources/resources_provider.h"
#include "engine/scene/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace renderer {
namespace {

using rgb = sky_params::rgb;

// A colour channel of 0..255 as the dome's vertex colours carry it (1.2995 / 255).
constexpr float color_scale = 0.0050960784f;

// Cosines of k x 11.25 degrees, k = 1..7: the zenith's blend toward the horizon colour.
constexpr float zenith_blend[7] = {0.980785f, 0.92388f, 0.83147f, 0.707107f, 0.55557f, 0.382683f, 0.19509f};

// Position sits at byte 0 and colour at byte 12; the attribute offsets given to the dome in
// sky::load must match this layout.
struct dome_vertex {
    float x, y, z;
    float r, g, b;
};
static_assert(sizeof(dome_vertex) == 24, "the dome's stride is 24 bytes");

// t = 0 gives a and t = 1 gives b. The result is cut to a whole number, not rounded: 10 and 21 at
// 0.5 give 15.5, hence 15.
int blend_channel(int a, float t, int b)
{
    const float v = static_cast<float>(a) + static_cast<float>(b - a) * t;
    return static_cast<int>(std::clamp(v, 0.0f, 255.0f));
}

// Reads the start of a sky file (at most the record) into `params` and releases it. A
// missing or empty file loads nothing.
void read_sky_file(zuk_resources::resource_data *data, const std::string &name, sky_params &params)
{
    // From here the function owns the resource: it is released before the read result is checked,
    // so a failed read does not leak it. A null, empty or unreadable file leaves params as they
    // were.
    if (!data)
        return;
    const size_t size = data->get_size();
    // A longer file is cut to the record size and a shorter one is loaded as far as it goes; both
    // are logged below.
    const size_t count = std::min(size, sky_params::file_size);
    unsigned char bytes[sky_params::file_size] = {};
    const bool read = count == 0 || data->read_chunk(bytes, count, 0);
    data->release();
    if (!read) {
        zuk_log::get_log() << "unable to read sky file " << name << "\n";
        return;
    }
    if (size == 0)
        return;
    if (size != sky_params::file_size)
        zuk_log::get_log() << "sky file " << name << " holds " << static_cast<unsigned long long>(size)
                           << " bytes, not " << static_cast<unsigned long long>(sky_params::file_size) << "\n";
    params.load(bytes, count);
}

} // namespace

void sky_params::load(const void *data, size_t size)
{
    zuk_memory::memory_reader reader(data, std::min(size, file_size));
    // A file written in this machine's order starts with two floats of at least 1.0.
    const float first = reader.read_float();
    const float second = reader.read_float();
    // In the wrong byte order a float such as 1.0 (3f 80 00 00) reads as 0000803f, a tiny value
    // far below 1, so either probe falling short selects big-endian.
    const bool big_endian = first < 1.0f || second < 1.0f;
    // A second reader starts again at the first byte, because the two probed floats belong to
    // words as well.
    zuk_memory::memory_reader words_reader(data, std::min(size, file_size),
                                           big_endian ? zuk_memory::byte_order::big : zuk_memory::byte_order::little);
    for (std::uint32_t &w : words)
        w = words_reader.read_uint32();
}

rgb sky_params::color(int k) const
{
    if (k < 0 || k >= 30)
        return {};
    // Colours follow the first four words, one per word, with red in the lowest byte and the top
    // byte ignored: 0x00804020 gives (32, 64, 128).
    const std::uint32_t w = words[static_cast<size_t>(4 + k)];
    return {static_cast<int>(w & 0xff), static_cast<int>((w >> 8) & 0xff), static_cast<int>((w >> 16) & 0xff)};
}

rgb sky_lerp(const rgb &a, float t, const rgb &b)
{
    return {blend_channel(a.r, t, b.r), blend_channel(a.g, t, b.g), blend_channel(a.b, t, b.b)};
}

// Entries 2i and 2i + 1 are the two side colours of ring i, and entry 58 is a single colour used
// for fog. Key rings 0, 8, 10, 12, 14 and 15 come straight from the record; the rings between them
// are blended afterwards, so the key entries must be filled first.
std::array<rgb, 59> sky_color_table(const sky_params &params)
{
    rgb e[12];
    for (int k = 0; k < 12; ++k)
        e[k] = params.color(k);

    std::array<rgb, 59> t{};
    t[0] = t[1] = e[8];
    t[16] = t[17] = e[9];
    t[20] = e[0];
    t[24] = e[1];
    t[28] = e[2];
    t[30] = e[3];
    t[21] = e[4];
    t[25] = e[5];
    t[29] = e[6];
    t[31] = e[7];
    t[58] = sky_lerp(e[10], 0.87f, e[11]);
    // Rings 19 to 28 all take the fog colour. This must precede the last loop, which blends toward
    // entries 38 and 39.
    for (int k = 38; k < 58; ++k)
        t[static_cast<size_t>(k)] = t[58];
    for (int k = 1; k <= 7; ++k) {
        // Rings 1 to 7 run from near the zenith colour to near ring 8. With 100 at ring 8 and 200
        // at the zenith, ring 4 gets 100 + 100 x 0.707 = 170.
        t[static_cast<size_t>(2 * k)] = sky_lerp(t[16], zenith_blend[k - 1], t[0]);
        t[static_cast<size_t>(2 * k + 1)] = sky_lerp(t[17], zenith_blend[k - 1], t[1]);
    }
    t[18] = sky_lerp(t[16], 0.5f, t[20]);
    t[19] = sky_lerp(t[17], 0.5f, t[21]);
    t[22] = sky_lerp(t[20], 0.5f, t[24]);
    t[23] = sky_lerp(t[21], 0.5f, t[25]);
    t[26] = sky_lerp(t[24], 0.5f, t[28]);
    t[27] = sky_lerp(t[25], 0.5f, t[29]);
    for (int j = 1; j <= 3; ++j) {
        // Rings 16 to 18 cover a quarter, a half and three quarters of the way from ring 15 to the
        // fog colour.
        t[static_cast<size_t>(30 + 2 * j)] = sky_lerp(t[30], static_cast<float>(j) / 4.0f, t[38]);
        t[static_cast<size_t>(31 + 2 * j)] = sky_lerp(t[31], static_cast<float>(j) / 4.0f, t[39]);
    }
    return t;
}

// A null name returns false and leaves the current dome in place. A missing sky file is no
// failure: the dome is built from the params as constructed.
bool sky::load(const char *location_name)
{
    if (!location_name)
        return false;
    release();

    sky_params params;
    const std::string name = location_name;
    if (is_custom_location(name))
        read_sky_file(get_custom_location_provider(name).access("sky.sph"), name + "/sky.sph", params);
    else {
        const std::string file = "Map/sph_" + name + ".sph";
        read_sky_file(zuk_resources::get_resources_provider().access(file.c_str()), file, params);
    }
    const std::array<rgb, 59> table = sky_color_table(params);

    std::vector<dome_vertex> vertices;
    vertices.reserve(rings * segments);
    for (int i = 0; i < rings; ++i) {
        // The angle runs from 0 at the top pole (y = radius) to pi at the bottom one.
        const double b = i * std::numbers::pi / (rings - 1);
        const double r = radius * std::sin(b);
        const double y = radius * std::cos(b);
        const rgb &left = table[static_cast<size_t>(2 * i)];
        const rgb &right = table[static_cast<size_t>(2 * i + 1)];
        for (int j = 0; j < segments; ++j) {
            // The last segment closes the ring on the first.
            const double h = j * 2 * std::numbers::pi / (segments - 1);
            // Goes from the left colour to the right one and back: j = 0 gives 0, 15 and 16 both
            // give 1, 31 gives 0. The closing segment therefore has the same colour as the first
            // and no seam shows.
            const float s = static_cast<float>(j <= 15 ? j : 31 - j) / 15.0f;
            const rgb c = sky_lerp(left, s, right);
            vertices.push_back({static_cast<float>(r * std::sin(h)), static_cast<float>(y),
                                static_cast<float>(r * std::cos(h)), static_cast<float>(c.r) * color_scale,
                                static_cast<float>(c.g) * color_scale, static_cast<float>(c.b) * color_scale});
        }
    }

    std::vector<std::uint16_t> indices;
    indices.reserve((rings - 1) * (segments - 1) * 6);
    for (int i = 0; i < rings - 1; ++i)
        for (int j = 0; j < segments - 1; ++j) {
            const int c = segments * i + j;
            // Two triangles per cell: for c = 0 they are 0, 1, 33 and 0, 33, 32. The steps 32 and
            // 33 assume 32 segments per ring, and the vertex count must fit 16-bit indices.
            for (int k : {c, c + 1, c + 33, c, c + 33, c + 32})
                indices.push_back(static_cast<std::uint16_t>(k));
        }

    dome.set_vertex_pos(0, 3);
    dome.set_color(12, 3);
    dome.set_element_type(zuk_render::element_type::triangles);
    dome.set_vertex_data(vertices.data(), sizeof(dome_vertex), static_cast<int>(vertices.size()));
    dome.set_index_data(indices.data(), 2, static_cast<int>(indices.size()));

    // A missing dithering texture leaves the empty one: the material binds its placeholder.
    zuk_scene::texture_internal &dithering = get_shared_texture(load_shared_texture("PostProcess/dithering.nut"));
    zuk_scene::material_internal::pass &pass = material.get_pass(material.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal("shaders/sky.nsh"));
    // The sky leaves no depth behind, so it cannot hide geometry drawn after it.
    pass.depth_write = false;
    material.set_texture("dithering", dithering);

    // The same entry colours the lowest rings, so distant fog blends into the bottom of the dome.
    const rgb &fog = table[58];
    fog_color[0] = static_cast<float>(fog.r) * color_scale;
    fog_color[1] = static_cast<float>(fog.g) * color_scale;
    fog_color[2] = static_cast<float>(fog.b) * color_scale;
    return true;
}

void sky::draw()
{
    if (dome.vertex_buffer < 0)
        return;
    zuk_render::render_state &state = zuk_render::get_current_state();
    state.cull = 0;
    state.depth_write = false;

    // The dome follows the camera across the ground but stays centred at height 0.
    zuk_scene::camera view = zuk_scene::get_camera();
    // view is a copy, so dropping x and z here leaves the scene's current camera untouched.
    view.set_pos({0, view.get_pos().y, 0});
    zuk_render::transform::set_modelview_matrix(view.get_view_matrix());

    material.set("default");
    dome.bind();
    zuk_render::vbo::draw(0, dome.index_buffer >= 0 ? dome.index_count : dome.vertex_count, dome.element, 1);
    zuk_render::vbo::unbind();
    material.unset();
    // Depth writing is switched on, not put back to its earlier value.
    state.depth_write = true;
}

void sky::release()
{
    dome.release();
    material.release();
}

bool sun::load()
{
    release();
    zuk_scene::texture_internal &texture = get_shared_texture(load_shared_texture("Map/sun.nut"));
    // Without a texture the load stops before the quad is built.
    if (texture.get_handle() < 0)
        return false;
    // Clamping keeps filtering at the quad's edge from picking up texels of the opposite side.
    if (!texture.get()->cube)
        texture.get()->set_wrap(zuk_render::wrap_mode::clamp, zuk_render::wrap_mode::clamp);

    zuk_scene::material_internal::pass &pass = material.get_pass(material.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal("shaders/sun.nsh"));
    pass.blend = 1;
    pass.blend_src = zuk_render::blend_mode::src_alpha;
    pass.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
    pass.cull = 0;
    pass.depth_test = 1;
    pass.depth_comp = zuk_render::depth_func::not_greater;
    pass.depth_write = true;
    material.set_texture("diffuse", texture);

    // Six corners of two floats each, hence the 8-byte stride: two triangles covering -1..1 on
    // both axes.
    static constexpr float corners[12] = {-1, -1, -1, 1, 1, 1, -1, -1, 1, 1, 1, -1};
    quad.set_vertex_pos(0, 2);
    quad.set_element_type(zuk_render::element_type::triangles);
    quad.set_vertex_data(corners, 8, 6);
    return true;
}

void sun::set_light(const zuk_math::vec3 &toward_sun, float sun_size)
{
    direction = toward_sun;
    size = sun_size;
    // The size travels in w beside the direction, so the shader gets both in one parameter. The
    // direction is also kept for the facing test in draw.
    material.set_param(material.get_param_idx("light dir"), zuk_math::vec4(direction, size));
}

void sun::draw()
{
    if (quad.vertex_buffer < 0)
        return;
    zuk_scene::camera &view = zuk_scene::get_camera();
    // Skips a sun more than 90 degrees away from the view direction; at exactly 90 degrees the dot
    // product is 0 and it is still drawn.
    if (zuk_math::dot(view.get_dir(), direction) < 0)
        return;
    zuk_render::transform::set_modelview_matrix(view.get_view_matrix());
    material.set("default");
    quad.bind();
    zuk_render::vbo::draw(0, 6, quad.element, 1);
    zuk_render::vbo::unbind();
    material.unset();
}

void sun::release()
{
    quad.release();
    material.release();
}

} // namespace renderer
