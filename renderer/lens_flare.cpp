/*
 * Turns the parameter file into one fixed vertex buffer and draws it with a single alpha-blended
 * pass, so that only the "light dir" vector changes from frame to frame. init() must succeed
 * first: it creates light_dir as its last step, and the other methods take an empty light_dir as
 * the sign to do nothing. set_light() then supplies the direction and the strength, and draw()
 * combines both with the current camera into the vector's fourth component. The param shares its
 * value with the light_dir proxy, so writing through the proxy is enough and no later call sets
 * the param again.
 */
#include "renderer/lens_flare.h"

#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/render/transform.h"
#include "engine/resources/resources_provider.h"
#include "engine/scene/camera.h"

#include <cstring>

namespace renderer {
namespace {

constexpr const char *param_file = "PostProcess/LensParam.bin";
constexpr const char *lens_texture = "PostProcess/lens.nut";

struct flare_vertex {
    float x, y, a, b;
    float r, g, b_, main;
};
static_assert(sizeof(flare_vertex) == lens_flare::vertex_stride, "the flare's stride is 32 bytes");

// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0, where a cast would
// give 1065353216.0.
float as_float(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Inverse of as_float, so that literal floats can be stored in an element and reach the vertex
// unchanged.
std::uint32_t bits_of(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

} // namespace

// Each read advances the reader, so the order of the statements is the file's byte order. The
// bytes 51, 102, 255, 9 give red 1, green 0.4 and blue 0.2.
zuk_math::vec3 lens_flare::read_color(zuk_memory::memory_reader &in)
{
    const float blue = static_cast<float>(in.read_uint8()) / 255.0f;
    const float green = static_cast<float>(in.read_uint8()) / 255.0f;
    const float red = static_cast<float>(in.read_uint8()) / 255.0f;
    in.read_uint8();
    return {red, green, blue};
}

// There are no offsets, so the order of the reads is the format. The elements take 16 x 12 = 192
// bytes, the two value and colour pairs 16, the five values 20 and the last one 4, which makes
// 232.
void lens_flare::file_values::read(zuk_memory::memory_reader &in)
{
    for (element &e : elements) {
        e.a = in.read_uint32();
        e.b = in.read_uint32();
        e.color = read_color(in);
    }
    value_one = in.read_uint32();
    color_one = read_color(in);
    value_two = in.read_uint32();
    color_two = read_color(in);
    for (std::uint32_t &v : values)
        v = in.read_uint32();
    last_value = in.read_uint32();
}

bool lens_flare::init(const zuk_scene::texture_proxy &main_color, const zuk_scene::texture_proxy &main_depth)
{
    // Emptying light_dir before anything can fail keeps a failed second init from leaving the
    // flare active with old data.
    light_dir.free();
    flare.release();
    release();
    const zuk_memory::tmp_buffer_ref bytes = zuk_resources::read_resource(param_file);
    if (!bytes.get_data() || bytes.get_size() == 0) {
        zuk_log::get_log() << "lens flare: " << param_file << " is missing or empty\n";
        return false;
    }
    zuk_memory::memory_reader in(bytes.get_data(), bytes.get_size());
    file = file_values();
    file.read(in);

    zuk_scene::texture_internal &lens = get_shared_texture(load_shared_texture(lens_texture));
    if (lens.get_handle() < 0) {
        zuk_log::get_log() << "lens flare: no texture in " << lens_texture << "\n";
        return false;
    }
    // Mirrored when both sides are powers of two; the texture clamps any other size.
    if (!lens.get()->cube)
        lens.get()->set_wrap(zuk_render::wrap_mode::mirrored_repeat, zuk_render::wrap_mode::mirrored_repeat);

    pass &p = get_pass(add_pass("default"));
    p.set_shader(zuk_scene::shader_internal("shaders/lens_flare.nsh"));
    p.blend = 1;
    p.blend_src = zuk_render::blend_mode::src_alpha;
    p.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
    // The quads lie in screen space, so the depth buffer can't hide them; the shader judges cover
    // from the "depth" texture instead.
    p.depth_test = 0;
    p.depth_write = false;
    p.cull = 0;
    set_texture("diffuse", lens);
    set_texture("color", main_color);
    set_texture("depth", main_depth);

    // Two triangles that share the diagonal from (-1, -1) to (1, 1).
    static constexpr float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    flare_vertex vertices[vertex_count] = {};
    for (int q = 0; q < element_count; ++q) {
        // Quad 0 is built in: white, a = 1, b = 0.2, and the only one with main = 1. Later quads
        // are shifted by one, so quad 1 takes file element 0.
        const element quad = q == 0 ? element{bits_of(1.0f), bits_of(0.2f), {1, 1, 1}}
                                    : file.elements[static_cast<size_t>(q - 1)];
        for (int k = 0; k < 6; ++k)
            vertices[6 * q + k] = {corners[k][0], corners[k][1], as_float(quad.a), as_float(quad.b),
                                   quad.color.x,  quad.color.y,  quad.color.z,     q == 0 ? 1.0f : 0.0f};
    }
    flare.release();
    // The offsets mirror flare_vertex: x, y, a and b fill bytes 0 to 15, the colour and main start
    // at byte 16.
    flare.set_vertex_pos(0, 4);
    flare.set_tc(0, 16, 4);
    flare.set_element_type(zuk_render::element_type::triangles);
    flare.set_vertex_data(vertices, vertex_stride, vertex_count);

    light_dir.create();
    set_param(get_param_idx("light dir"), light_dir);
    return true;
}

void lens_flare::rebind(const zuk_scene::texture_proxy &main_color, const zuk_scene::texture_proxy &main_depth)
{
    if (light_dir.empty())
        return;
    set_texture("color", main_color);
    set_texture("depth", main_depth);
}

// The fourth component depends on the camera, so it stays 0 here and the strength is kept for
// draw() to work it out.
void lens_flare::set_light(const zuk_math::vec3 &light_vector, float flare_strength)
{
    if (light_dir.empty())
        return;
    *light_dir = zuk_math::vec4(-light_vector.x, -light_vector.y, -light_vector.z, 0.0f);
    strength = flare_strength;
}

void lens_flare::draw()
{
    if (light_dir.empty())
        return;
    zuk_scene::camera &eye = zuk_scene::get_camera();
    const zuk_math::vec3 toward_sun(light_dir->x, light_dir->y, light_dir->z);
    const float d = zuk_math::dot(toward_sun, eye.get_dir());
    if (d < 0)
        return;
    // With strength 2, looking straight at the sun (d = 1) gives 0.2 and d = 0.5 gives -0.8. The
    // value turns negative once the sun is about 26 degrees off the view axis. d is a cosine only
    // while the light vector has unit length.
    light_dir->w = (d - 0.9f) * strength;

    zuk_render::transform::set_modelview_matrix(eye.get_view_matrix());
    set("default");
    flare.bind();
    zuk_render::vbo::draw(0, vertex_count, zuk_render::element_type::triangles, 1);
    zuk_render::vbo::unbind();
    unset();
}

} // namespace renderer
