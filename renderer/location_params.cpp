#include "renderer/location_params.h"

#include "containers/text_params.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>

namespace renderer {
namespace {

// The shape other code counts on: floats one after another, each group where it belongs.
constexpr std::size_t at(std::size_t field) { return field * sizeof(float); }
static_assert(std::is_standard_layout_v<location_params>);
static_assert(sizeof(cloud_params) == at(18));
static_assert(sizeof(light_block) == at(38));
static_assert(offsetof(location_params, saturation) == at(4));
static_assert(offsetof(location_params, cloud) == at(15));
static_assert(offsetof(location_params, reserved_a) == at(33));
static_assert(offsetof(location_params, fog) == at(52));
static_assert(offsetof(location_params, light0) == at(57));
static_assert(offsetof(location_params, light1) == at(95));
static_assert(offsetof(location_params, dir_a) == at(133));
static_assert(offsetof(location_params, light_dir) == at(140));
static_assert(offsetof(location_params, reserved_b) == at(144));
static_assert(offsetof(location_params, map) == at(163));
static_assert(offsetof(location_params, map2) == at(169));
static_assert(sizeof(location_params) == at(172));

// The ".bin" (1360 bytes, little-endian floats; nothing in it is a count or an offset, so
// nothing needs checking: every read is bounded by the reader and yields 0 past the end):
//   0     head[3], head[2], head[1], head[0]      16    216 unused bytes
//   232   post[0..5]                               256   4 unused bytes
//   260   post[6..9]                               276   476 unused bytes
//   752   saturation                               756   44 unused bytes
//   800   map2[0..2]                               812   104 unused bytes
//   916   fog[0..4]
//   936   light block into light1, 1080 light block into light0 (144 bytes each)
//   1224  60 unused bytes
//   1284  specular colour, then specular value and map[0..5]
//   1324  dir_a   1332 color_a   1344 value_a   1348 light_dir   1356 value_b
constexpr size_t head_unused = 216, post_gap = 4, after_post = 476, after_saturation = 44, after_map2 = 104,
                 after_lights = 60;

void read_floats(zuk_memory::memory_reader &in, float *values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = in.read_float();
}

void put(float *at, const std::array<float, 3> &v) { std::copy(v.begin(), v.end(), at); }
void put(float *at, const zuk_math::vec3 &v)
{
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
}

// A light block: its colours, directions and values lie in the file in the block's own order,
// a colour taking 12 bytes, a direction 8 and a value 4 (144 bytes).
void read_light(zuk_memory::memory_reader &in, light_block &light)
{
    enum kind { col, dir, val };
    static constexpr kind layout[] = {col, val, col, dir, val, col, dir, val, val,
                                      col, val, col, val, col, val, col, col, val};
    size_t at = 0;
    for (kind k : layout) {
        if (k == col) {
            put(&light[at], location_params::read_color(in));
            at += 3;
        } else if (k == dir) {
            put(&light[at], location_params::read_direction(in));
            at += 3;
        } else {
            light[at++] = in.read_float();
        }
    }
}

// The cloud values by their ".txt" keys, matched exactly; an absent key reads as 0.
void read_clouds(const text_params &text, cloud_params &cloud)
{
    const auto value = [&text](const char *key) {
        const auto found = text.floats.find(key);
        return found == text.floats.end() ? 0.0f : found->second;
    };
    const auto colour = [&value](const std::string &key) -> std::array<float, 3> {
        return {value((key + ".R").c_str()), value((key + ".G").c_str()), value((key + ".B").c_str())};
    };
    cloud.far_fade_near = value(".Cloud.FarFade.Near");
    cloud.far_fade_far = value(".Cloud.FarFade.Far");
    cloud.obj_upper = value(".Cloud.A.Ambient.OBJ_Upper");
    cloud.obj_lower = value(".Cloud.A.Ambient.OBJ_Lower");
    cloud.lower_color = colour(".Cloud.Ambient.LowerColor");
    cloud.upper_color = colour(".Cloud.Ambient.UpperColor");
    cloud.ambient_power = value(".Cloud.Ambient.Power");
    cloud.diffuse_color = colour(".Cloud.Diffuse.Color");
    cloud.diffuse_power = value(".Cloud.Diffuse.Power");
    cloud.diffuse_min = value(".Cloud.Diffuse.Min");
    cloud.sky_sphere_intensity = value(".Cloud.SkySphere.intensity");
    cloud.hi_flat_alpha = value(".Cloud.HiFlatAlpha");
}

} // namespace

location_params::location_params()
{
    fog[0] = 0.0196f;
    light_dir.y = -1.0f;
    map[3] = 1.0f;
}

std::array<float, 3> location_params::read_color(zuk_memory::memory_reader &in)
{
    const float blue = in.read_float();
    const float green = in.read_float();
    const float red = in.read_float();
    return {red / 255.0f, green / 255.0f, blue / 255.0f};
}

zuk_math::vec3 location_params::read_direction(zuk_memory::memory_reader &in)
{
    constexpr double radians_per_degree = std::numbers::pi / 180.0;
    const double a = in.read_float() * radians_per_degree;
    const double b = in.read_float() * radians_per_degree;
    return {static_cast<float>(-std::cos(a) * std::sin(b)), static_cast<float>(-std::sin(a)),
            static_cast<float>(std::cos(a) * std::cos(b))};
}

bool location_params::load(const std::string &name)
{
    *this = location_params();
    if (name.empty())
        return false;

    const std::string text_name = name.substr(0, name.size() - std::min<size_t>(name.size(), 3)) + "txt";
    const text_params text(text_name);
    read_clouds(text, cloud);

    const zuk_memory::tmp_buffer_ref bin = zuk_resources::read_resource(name.c_str());
    zuk_memory::memory_reader in(bin.get_data(), bin.get_size());

    for (size_t i = head.size(); i-- > 0;)
        head[i] = in.read_float();
    in.skip(head_unused);
    read_floats(in, post.data(), 6);
    in.skip(post_gap);
    read_floats(in, post.data() + 6, 4);
    in.skip(after_post);
    saturation = in.read_float();
    in.skip(after_saturation);
    read_floats(in, map2.data(), map2.size());
    in.skip(after_map2);
    read_floats(in, fog.data(), fog.size());
    read_light(in, light1);
    read_light(in, light0);
    in.skip(after_lights);
    put(specular.data(), read_color(in));
    specular[3] = in.read_float();
    read_floats(in, map.data(), map.size());
    dir_a = read_direction(in);
    color_a = read_color(in);
    value_a = in.read_float();
    light_dir = read_direction(in);
    value_b = in.read_float();
    return true;
}

} // namespace renderer
