/*
 * Paints a mesh in two steps that share the caller's params vector. A walk over the record's
 * ranges gives the groups it reaches the aircraft shader and writes their item values into params,
 * then the parameter texture is rebuilt from the whole vector. A slot leads to an item list, and
 * the list to the values. Group numbers run on across ranges, while slots restart at a range's
 * first_slot.
 */
#include "containers/aircraft_paint.h"

#include "engine/log/log.h"
#include "engine/render/current_state.h"

#include <cstddef>
#include <string>

static_assert(sizeof(zuk_math::vec4) == 16, "parameter texels are four packed floats");

namespace {

// The parameter texture row an item writes; -1 for names that paint nothing.
int parameter_row(const std::string &name)
{
    if (name.find("HASH") != std::string::npos || name.find("FLAG") != std::string::npos)
        return -1;
    if (name == "NU_ACE_vSpecularParam")
        return 0;
    if (name == "NU_ACE_vIBLParam")
        return 1;
    if (name == "NU_ACE_vRimLightMtr")
        return 2;
    return -1;
}

// Rebuilds the parameter texture from its texels with the same size and format, the
// default filters at 0 (nearest) for the build.
void rebuild_params_texture(zuk_scene::texture_internal &texture, const std::vector<zuk_math::vec4> &params)
{
    const zuk_scene::shared_texture *t = texture.get();
    if (!t)
        return;
    const unsigned width = t->width, height = t->height;
    const zuk_render::texture_format format = t->format;
    // The build gets only a pointer and the dimensions, so a params vector shorter than width *
    // height would be read past its end.
    if (format != zuk_render::texture_format::color_rgba32f || std::size_t(width) * height > params.size()) {
        zuk_log::get_log() << "paint: parameter texture does not match its parameters\n";
        return;
    }
    zuk_render::texture_defaults &defaults = zuk_render::get_texture_defaults();
    const zuk_render::texture_defaults saved = defaults;
    // These defaults are shared, so they are put back after the build; otherwise textures built
    // later would get filter 0 too.
    defaults.min_filter = defaults.mag_filter = defaults.mip_filter = 0;
    texture.build(params.data(), width, height, format);
    defaults = saved;
}

} // namespace

void apply_paint(zuk_scene::mesh_internal &mesh, std::vector<zuk_math::vec4> &params,
                 zuk_scene::texture_proxy &params_texture, const paint_data &paint)
{
    const int groups = mesh.get_groups_count();
    if (groups <= 0)
        return;
    zuk_scene::texture_internal *texture = params_texture.get();
    const std::size_t width = texture ? static_cast<std::size_t>(texture->get_width()) : 0;
    const zuk_scene::shader_internal shader(aircraft_shader_name);

    // Ranges {first_slot 4, group_count 2} and {first_slot 0, group_count 1} paint groups 0 and 1
    // from slots 4 and 5, then group 2 from slot 0.
    int g = 0;
    bool stopped = false;
    // Said once per mesh: a mesh whose parameter texture is too narrow would otherwise say it
    // for every item of every group, at every load of the aircraft.
    bool told_outside = false;
    for (const paint_data::range &range : paint.ranges) {
        for (std::size_t d = 0; d < range.group_count && !stopped; ++d) {
            if (g >= groups) {
                zuk_log::get_log() << "paint: more painted groups than the mesh has (" << groups << ")\n";
                stopped = true;
                break;
            }
            const std::size_t slot = std::size_t(range.first_slot) + d;
            // Ends this range only. g is not advanced, so the next range goes on with this same
            // group.
            if (slot >= paint.slots.size()) {
                zuk_log::get_log() << "paint: range reaches past the slot table at slot " << unsigned(slot) << "\n";
                break;
            }
            const std::size_t list = paint.slots[slot];
            // Not a reason to leave the group: it still gets the shader and still counts in g, so
            // the groups after it keep their slots.
            if (list >= paint.item_lists.size())
                zuk_log::get_log() << "paint: slot " << unsigned(slot) << " names item list " << unsigned(list)
                                   << " of " << unsigned(paint.item_lists.size()) << "\n";

            zuk_scene::material_internal &material = mesh.modify_material(g);
            material.get_pass(material.add_pass("default")).set_shader(shader);
            if (list < paint.item_lists.size()) {
                for (const paint_data::item &it : paint.item_lists[list]) {
                    const int row = parameter_row(it.name);
                    if (row < 0)
                        continue;
                    const std::size_t entry = std::size_t(g) + std::size_t(row) * width;
                    // With width 8, group 3 and row 2 give texel 19. The column needs its own
                    // check: with width 4, group 5 in row 0 would land on texel 5, which is column
                    // 1 of row 1. Width 0, for no texture, refuses every item here.
                    if (std::size_t(g) >= width || entry >= params.size()) {
                        if (!told_outside)
                            zuk_log::get_log() << "paint: group " << g << " outside the parameter texture\n";
                        told_outside = true;
                        continue;
                    }
                    params[entry] = it.value;
                }
            }
            ++g;
        }
        if (stopped)
            break;
    }
    if (texture)
        rebuild_params_texture(*texture, params);
}
