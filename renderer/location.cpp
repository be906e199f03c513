// The location's load order, its release and the land animation.

#include "renderer/location.h"

#include "containers/custom_locations.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/resources/resources_provider.h"
#include "renderer/location_pack.h"
#include "renderer/map_fhm.h"

#include <string>

namespace renderer {
namespace {

// The texture bound to a material's sampler semantics; null when it has none.
zuk_scene::texture_internal *material_texture(zuk_scene::material_internal &material, const char *semantics)
{
    // A negative index means the material has no such sampler; an empty proxy means the sampler
    // exists but nothing is bound. Both give null. The pointer belongs to the material's proxy and
    // must not be kept past a change of that texture.
    const int idx = material.get_texture_idx(semantics);
    if (idx < 0)
        return nullptr;
    zuk_scene::texture_proxy &holder = material.textures[static_cast<std::size_t>(idx)].proxy;
    return holder.empty() ? nullptr : holder.get();
}

// Makes the tree atlas the billboard target's colour and a depth texture of its size its depth.
void attach_tree_atlas(location &l)
{
    zuk_scene::texture_internal *atlas = material_texture(l.terrain.trees_material, "diffuse");
    // Returning here leaves the target without attachments, which update_trees() checks before it
    // draws.
    if (!atlas || !atlas->get() || atlas->get_handle() < 0)
        return;
    const int width = atlas->get_width(), height = atlas->get_height();
    // Built before either attachment is made, so a failure leaves the target with neither. Both
    // attachments have to be the same size.
    if (!l.tree_depth.build(nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            zuk_render::texture_format::depth16))
        return;
    // Clamping keeps samples at the atlas border from picking up the tile at the opposite edge.
    atlas->get()->set_wrap(zuk_render::wrap_mode::clamp, zuk_render::wrap_mode::clamp);
    l.tree_target.set_color_target(*atlas->get(), 0);
    l.tree_target.set_depth_target(*l.tree_depth.get());
}

bool has_file(const std::string &name) { return zuk_resources::get_resources_provider().has(name.c_str()); }

} // namespace

// `found` gathers whether anything turned up and affects only the log line, not the result. `n` is
// the name used to build file paths and may be switched to "def", while `name` stays as given for
// the sky and the log.
bool location::load(const char *name)
{
    release();
    if (!name || !*name) {
        params = location_params();
        for (const char *semantics : {"reflection", "detail", "ocean", "normal"})
            terrain.map_parts_material.set_texture(semantics, zuk_scene::texture_proxy::get_empty());
        sky_dome.release();
        ibl.release();
        reflection.release();
        return false;
    }

    std::string n = name;
    // The sky comes first because its fog colour is passed to load_pack and load_fhm below.
    sky_dome.load(name);
    bool found = has_file("Map/sph_" + n + ".sph");

    if (is_custom_location(n)) {
        params = location_params();
        location_tiles tiles;
        load_pack(terrain, tiles, get_custom_location_provider(n), params, sky_dome.fog_color);
        found = true;
        // From here on a custom location takes the same path as "def", so its reflection, for
        // example, comes from Map/sub_envmap_def.nut.
        n = "def";
    }

    // Captures `found` by reference, so one texture that loads is enough to mark the location as
    // found. A texture that fails to load is still returned, with a negative handle.
    auto nut = [&found](const std::string &file) {
        zuk_scene::texture_internal texture = load_nut_texture(file.c_str());
        found = found || texture.get_handle() >= 0;
        return texture;
    };
    reflection = nut("Map/sub_envmap_" + n + ".nut");
    ibl = nut("Map/ibl_" + n + ".nut");

    if (n == "def") {
        params = location_params();
        terrain.map_parts_material.set_texture("reflection", nut("Map/envmap_def.nut"));
    } else {
        const std::string mapset = "Map/mapset_" + n + ".bin";
        found = found || has_file(mapset);
        // Must come before load_fhm, which is given these parameters.
        params.load(mapset);
        // The call stands to the left of || on purpose: with `found` first, a location already
        // found would short-circuit and its map files would not be loaded. The tree loop below
        // relies on the same order.
        for (const std::string &map : {"Map/" + n + ".fhm", "Map/" + n + "_mpt.fhm"})
            found = load_fhm(terrain, map.c_str(), params, sky_dome.fog_color) || found;
        for (const std::string &trees : {"Map/" + n + "_tree_nut.fhm", "Map/" + n + "_tree_nud.fhm"})
            found = tree_models.load(trees.c_str()) || found;
        // Turns culling off for every group that has a "default" pass, so that tree faces show
        // from both sides.
        for (fhm_mesh::mesh_record &model : tree_models.meshes)
            for (int g = 0; g < model.mesh.get_groups_count(); ++g) {
                zuk_scene::material_internal &material = model.mesh.modify_material(g);
                const int pass = material.get_pass_idx("default");
                if (pass >= 0)
                    material.get_pass(pass).cull = 0;
            }
        terrain.map_parts_material.set_texture("reflection", nut("Map/envmap_mapparts_" + n + ".nut"));
        // Needs the trees material's "diffuse" texture, so it can run only after the map files are
        // loaded.
        attach_tree_atlas(*this);
    }

    terrain.land_material.set_texture("detail", nut("Map/detail_" + n + ".nut"));
    terrain.land_material.set_texture("ocean", nut("Map/ocean_" + n + ".nut"));
    terrain.land_material.set_texture("normal", nut("Map/ocean_nrm_" + n + ".nut"));

    sun_disc.load();
    // Placed after both branches because each of them sets params.
    sun_disc.set_light(-params.light_dir, params.light0[37]);

    if (!found)
        zuk_log::get_log() << "location " << name << ": none of its files was found\n";
    return true;
}

void location::release()
{
    sky_dome.release();
    sun_disc.release();

    tree_models.meshes.clear();
    tree_models.position = zuk_math::vec3();
    tree_models.rotation = zuk_math::quat();

    // The target goes before the textures attached to it: tree_depth and the terrain are released
    // further down. If the current viewport still names this target, its index is reset so that
    // later drawing doesn't refer to a removed one.
    if (tree_target.target >= 0) {
        zuk_render::get_render_api()->remove_target(tree_target.target);
        zuk_render::viewport_state &viewport = zuk_render::get_current_state().viewport;
        if (viewport.target == tree_target.target)
            viewport.target = -1;
    }
    // A fresh object also drops the attachments, so update_trees() does nothing until a new atlas
    // is attached.
    tree_target = zuk_render::fbo();

    tree_depth.release();
    ibl.release();
    reflection.release();

    terrain.release();
}

void location::update(int dt)
{
    land_animation &animation = get_land_animation();
    animation.advance(dt);
    terrain.land_material.set_param(terrain.land_material.get_param_idx("anim"), animation.value());
}

// A phase runs from 0 to its period minus one, both included. With the first at 51700, a step of
// 40 gives 51740, which is past 51731, so it becomes 0 and the 9 extra milliseconds are lost.
void land_animation::advance(int dt)
{
    for (int i = 0; i < 4; ++i) {
        phases[i] += dt;
        if (phases[i] > periods[i] - 1)
            phases[i] = 0;
    }
}

// Dividing by the period minus one makes the last phase exactly 1. The starting phases give about
// (0.002, 0.087, -0.578, -0.563).
zuk_math::vec4 land_animation::value() const
{
    auto phase = [this](int i) {
        return static_cast<float>(phases[i]) / static_cast<float>(periods[i] - 1);
    };
    return {phase(0), phase(1), -phase(2), -phase(3)};
}

land_animation &get_land_animation()
{
    // Constructed on the first call, with the starting phases given in the struct.
    static land_animation animation;
    return animation;
}

} // namespace renderer
