/*
 * Draws batches of textured rectangles or coloured lines from vertex buffers that are filled once
 * and not changed afterwards. Each vertex carries an element number, and a draw writes the place
 * of each element into the arrays behind the `transform` and `tc_transform` proxies, which the
 * material was bound to in init(). A draw first calls set_transform(), then sets colour and
 * texture, then fills the arrays, sets the material and draws, batch by batch. The proxies are
 * shared by all draws, so each call overwrites what the last one left there.
 */
#include "renderer/gui/render.h"

#include "containers/shared_textures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace gui {
namespace {

// One vertex of the static geometry: the corner (or nothing, for lines) and, in the third
// texture coordinate, the element's index into the per-batch arrays.
struct ui_vertex {
    float x, y;
    float u, v, element;
};
static_assert(sizeof(ui_vertex) == 20, "the buffers' stride is 20 bytes");

constexpr float virtual_aspect = 1.7786459f; // 1366 / 768
// Reciprocals of the virtual size, turning virtual units into fractions of the screen: x = 683
// becomes 0.5.
constexpr float inverse_virtual_width = 0.0007320644f;
constexpr float inverse_virtual_height = 0.0013020834f;

void set_layout(zuk_render::vbo &buffer)
{
    // Two position floats at byte 0, then three texture coordinate floats at byte 8, the third
    // being the element number. The offsets must follow the field order of ui_vertex.
    buffer.set_vertex_pos(0, 2);
    buffer.set_tc(0, 8, 3);
}

// A texture that can be sampled: a loaded image of non-zero size.
bool drawable(const zuk_scene::texture_internal &texture)
{
    const zuk_scene::shared_texture *image = texture.get();
    return image && image->width != 0 && image->height != 0;
}

} // namespace

render::render() = default;

render::~render()
{
    quads.release();
    lines.release();
    strips.release();
}

void render::init()
{
    // `diffuse` gets its value further down, so it also serves as the mark that init() has already
    // run.
    if (!diffuse.empty())
        return;
    // The proxies have to exist before the material is bound to them below; later draws only
    // change the values they hold.
    color = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    using param_array = zuk_scene::material_internal::param_array;
    transform = zuk_scene::proxy<param_array>(param_array());
    tc_transform = zuk_scene::proxy<param_array>(param_array());
    rotate = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    screen_transform = zuk_scene::proxy<zuk_math::vec4>(zuk_math::vec4());
    diffuse = zuk_scene::texture_proxy(zuk_scene::texture_internal());

    std::vector<ui_vertex> corners;
    std::vector<uint16_t> indices;
    corners.reserve(4 * batch_size);
    indices.reserve(6 * batch_size);
    for (int i = 0; i < batch_size; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Corners 0 to 3 are (1,0), (1,1), (0,0) and (0,1). The position doubles as the
            // texture coordinate, so one unit quad serves any destination and source rectangle.
            const float x = j < 2 ? 1.0f : 0.0f;
            const float y = j % 2 ? 1.0f : 0.0f;
            corners.push_back({x, y, x, y, static_cast<float>(i)});
        }
        // The last quad starts at 4 * 99 = 396 and its highest index is 399, well within 16 bits.
        // The two triangles share the edge between corners 1 and 2 and wind the same way.
        const auto first = static_cast<uint16_t>(4 * i);
        for (int k : {0, 1, 2, 2, 1, 3})
            indices.push_back(static_cast<uint16_t>(first + k));
    }
    set_layout(quads);
    quads.set_element_type(zuk_render::element_type::triangles);
    quads.set_vertex_data(corners.data(), sizeof(ui_vertex), static_cast<int>(corners.size()));
    quads.set_index_data(indices.data(), 2, static_cast<int>(indices.size()));

    std::vector<ui_vertex> points;
    points.reserve(batch_size);
    // All points sit at zero: the real position comes from the `transform` entry picked by the
    // element number.
    for (int i = 0; i < batch_size; ++i)
        points.push_back({0, 0, 0, 0, static_cast<float>(i)});
    set_layout(lines);
    lines.set_element_type(zuk_render::element_type::lines);
    lines.set_vertex_data(points.data(), sizeof(ui_vertex), batch_size);
    set_layout(strips);
    strips.set_element_type(zuk_render::element_type::line_strip);
    strips.set_vertex_data(points.data(), sizeof(ui_vertex), batch_size);

    const int pass_idx = material.add_pass("default");
    {
        zuk_scene::material_internal::pass &pass = material.get_pass(pass_idx);
        pass.set_shader(zuk_scene::shader_internal("shaders/ui.nsh"));
        pass.blend = 1;
        pass.blend_src = zuk_render::blend_mode::src_alpha;
        pass.blend_dst = zuk_render::blend_mode::one_minus_src_alpha;
        // Culling stays off because mirroring a quad along one axis, by a negative width or
        // height, reverses its winding.
        pass.cull = 0;
        pass.depth_test = 0;
        pass.depth_write = false;
    }
    material.set_texture("diffuse", diffuse);
    material.set_param(material.get_param_idx("color"), color);
    material.set_param_array(material.get_param_idx("transform"), transform);
    material.set_param_array(material.get_param_idx("tc transform"), tc_transform);
    material.set_param(material.get_param_idx("uniform rotate"), rotate);
    material.set_param(material.get_param_idx("uniform transform"), screen_transform);
}

int render::get_width(bool real) const { return real ? width : virtual_width; }

int render::get_height(bool real) const { return real ? height : virtual_height; }

bool render::set_transform(const draw_params &params)
{
    if (width == 0 || height == 0 || rotate.empty())
        return false;
    const float c = std::cos(params.angle), s = std::sin(params.angle);
    *rotate = zuk_math::vec4(c, -s, s, c);

    // Real aspect ratio over virtual: above 1 the window is wider and x is squeezed about the
    // centre, otherwise y is. A 2732 x 768 window gives r = 2, so virtual x = 0 lands at (0 - 0.5)
    // / 2 + 0.5 = 0.25 and x = 1366 at 0.75, leaving a quarter of the width as a bar on each side.
    const float r = static_cast<float>(width) / static_cast<float>(height) / virtual_aspect;
    zuk_math::vec4 t(params.x * inverse_virtual_width, params.y * inverse_virtual_height,
                     params.scale_x * inverse_virtual_width, params.scale_y * inverse_virtual_height);
    if (r > 1.0f) {
        // Wider than the virtual screen: bars left and right.
        t.x = (t.x - 0.5f) / r + 0.5f;
        // The scale shrinks by the same factor as the offset, or shapes would be stretched while
        // their places were right.
        t.z = t.z / r;
    } else {
        t.y = (t.y - 0.5f) * r + 0.5f;
        t.w = t.w * r;
    }
    *screen_transform = t;
    return true;
}

void render::draw_rects(const std::vector<rect_pair> &rects, const zuk_scene::texture_internal &texture,
                        const zuk_math::vec4 &colour, const draw_params &params)
{
    // drawable() must come before the divisions below, which need a loaded image with non-zero
    // sides.
    if (rects.empty() || !drawable(texture) || !set_transform(params))
        return;
    const float inverse_w = 1.0f / static_cast<float>(texture.get()->width);
    const float inverse_h = 1.0f / static_cast<float>(texture.get()->height);
    *color = colour;
    *diffuse = texture;

    zuk_scene::material_internal::param_array &places = *transform;
    zuk_scene::material_internal::param_array &sources = *tc_transform;
    for (std::size_t start = 0; start < rects.size(); start += batch_size) {
        // The last batch takes what is left: 250 rectangles go out as 100, 100 and 50.
        const std::size_t n = std::min<std::size_t>(batch_size, rects.size() - start);
        places.resize(n);
        sources.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const rect_pair &rect = rects[start + i];
            places[i] = zuk_math::vec4(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                       static_cast<float>(rect.w), static_cast<float>(rect.h));
            // Texels become fractions of the texture: tx = 64 in a 256 wide image gives 0.25.
            sources[i] = zuk_math::vec4(static_cast<float>(rect.tx) * inverse_w, static_cast<float>(rect.ty) * inverse_h,
                                        static_cast<float>(rect.tw) * inverse_w, static_cast<float>(rect.th) * inverse_h);
        }
        material.set("default");
        quads.bind();
        // Six indices a quad, so the quads of the buffer past n, which have no entry in the
        // arrays, are not drawn.
        zuk_render::vbo::draw(0, static_cast<int>(6 * n), quads.element, 1);
        zuk_render::vbo::unbind();
        material.unset();
    }
    // Keep no reference to the caller's texture.
    *diffuse = zuk_scene::texture_internal::get_empty();
}

void render::draw_lines(const std::vector<zuk_math::vec2> &points, const zuk_math::vec4 &colour,
                        const draw_params &params, bool strip)
{
    // The white texture set below leaves the colour as the only thing that shows, so lines can
    // share the shader and material of the rectangles.
    if (points.empty() || !set_transform(params))
        return;
    *diffuse = renderer::get_white_texture();
    *color = colour;

    zuk_scene::material_internal::param_array &places = *transform;
    zuk_render::vbo &buffer = strip ? strips : lines;
    std::size_t start = 0;
    for (;;) {
        // With 250 points a strip is drawn from 0, 99 and 198 (the last batch holding 52 points),
        // separate segments from 0, 100 and 200. A step of n - 1 cannot stall, because a batch
        // that is not the last is always full.
        const std::size_t n = std::min<std::size_t>(batch_size, points.size() - start);
        places.resize(n);
        tc_transform->resize(n);
        for (std::size_t i = 0; i < n; ++i)
            places[i] = zuk_math::vec4(points[start + i].x, points[start + i].y, 0, 0);
        material.set("default");
        buffer.bind();
        zuk_render::vbo::draw(0, static_cast<int>(n), buffer.element, 1);
        zuk_render::vbo::unbind();
        material.unset();
        if (start + n >= points.size())
            break;
        // A strip goes on from the last point drawn, so the batches stay joined; pairs of
        // separate segments never straddle a batch (100 is even).
        start += strip ? n - 1 : n;
    }
    *diffuse = zuk_scene::texture_internal::get_empty();
}

} // namespace gui
