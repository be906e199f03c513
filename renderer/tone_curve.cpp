#include "renderer/tone_curve.h"

#include "renderer/aircraft_info.h"

#include "engine/log/log.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"

#include <array>
#include <cstdint>
#include <string>

namespace renderer {

namespace {

constexpr size_t levels = 256;
constexpr size_t planar_size = 3 * levels; // red curve, green curve, blue curve
const char default_curve[] = "Map/tonecurve_default.tcb";

using planar_curves = std::array<std::uint8_t, planar_size>;

// The three planar curves of a ".tcb"; false, with a log line saying why, when the
// resource is missing or too short to hold them.
bool read_curves(const char *name, planar_curves &curves)
{
    const zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(name);
    if (data.empty()) {
        zuk_log::get_log() << "tone curve " << name << ": not found\n";
        return false;
    }
    zuk_memory::memory_reader reader(data.get_data(), data.get_size());
    if (!reader.read(curves.data(), curves.size())) {
        zuk_log::get_log() << "tone curve " << name << ": " << static_cast<unsigned long long>(data.get_size())
                           << " bytes, " << static_cast<unsigned long long>(planar_size) << " needed\n";
        return false;
    }
    return true;
}

// Curves are looked up at their edges, never wrapped round.
void clamp_edges(zuk_scene::texture_internal &texture)
{
    if (zuk_scene::shared_texture *built = texture.get())
        built->set_wrap(zuk_render::wrap_mode::clamp, zuk_render::wrap_mode::clamp);
}

zuk_scene::texture_internal build_curve_texture(const planar_curves &curves)
{
    std::array<std::uint8_t, planar_size> texels{};
    for (size_t i = 0; i < levels; ++i) {
        texels[3 * i] = curves[i];
        texels[3 * i + 1] = curves[levels + i];
        texels[3 * i + 2] = curves[2 * levels + i];
    }
    zuk_scene::texture_internal texture;
    texture.build(texels.data(), levels, 1, zuk_render::texture_format::color_rgb);
    clamp_edges(texture);
    return texture;
}

} // namespace

zuk_scene::texture_internal load_tonecurve(const char *name)
{
    planar_curves curves{};
    const std::string wanted = name ? name : "";
    if (!read_curves(wanted.c_str(), curves)) {
        // An empty curve texture would turn the whole frame black: fall back to the default
        // curve, and failing that to a curve that changes nothing.
        bool found = false;
        if (wanted != default_curve) {
            zuk_log::get_log() << "tone curve " << wanted << ": using " << default_curve << "\n";
            found = read_curves(default_curve, curves);
        }
        if (!found) {
            zuk_log::get_log() << "tone curve " << wanted << ": using an identity curve\n";
            for (size_t i = 0; i < planar_size; ++i)
                curves[i] = static_cast<std::uint8_t>(i % levels);
        }
    }
    return build_curve_texture(curves);
}

zuk_scene::texture_internal load_tonecurve_tga(zuk_resources::resources_provider &pack)
{
    zuk_scene::texture_internal texture = load_texture(pack, "tonecurve.tga");
    clamp_edges(texture);
    return texture;
}

} // namespace renderer
