// Loading an aircraft: its model, bones, mounts, guns, engines and player textures, and its
// colour scheme, painted and baked into the model's diffuse texture.

#include "renderer/aircraft.h"

#include "containers/paint_data.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/render/current_state.h"
#include "engine/render/fbo.h"
#include "engine/render/render_api.h"
#include "engine/render/vbo.h"
#include "engine/scene/shader_internal.h"
#include "renderer/aircraft_anims.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace renderer {
namespace {

namespace anims = aircraft_anims;

// Fragment of the bake: bake_camo puts this shader on the pass that draws the scheme into a
// texture, while caster_shader goes on the passes that add_caster_passes makes.
constexpr const char *camo_shader = "shaders/plane_camo.nsh";
constexpr const char *caster_shader = "shaders/caster.nsh";

// A bone of one mesh's skeleton by its exact name; -1 when the mesh or the bone is missing.
int exact_bone(const fhm_mesh &model, int mesh, const char *name)
{
    // The negative test comes before the cast, since -1 as size_t would be a huge index. load
    // relies on the -1 answer: it passes mesh -1 for a model without a cockpit and gets -1 for
    // each bone.
    if (mesh < 0 || static_cast<size_t>(mesh) >= model.meshes.size())
        return -1;
    return model.meshes[static_cast<size_t>(mesh)].mesh.skeleton.get_bone_idx(name);
}

// The first of two names that the mesh's skeleton holds.
int exact_bone_or(const fhm_mesh &model, int mesh, const char *name, const char *fallback)
{
    // With both names present the first wins; when neither is there, the second search supplies
    // the -1.
    const int bone = exact_bone(model, mesh, name);
    return bone >= 0 ? bone : exact_bone(model, mesh, fallback);
}

// Weapon mounts: "wms1" and "wms2" for missiles; for specials "ws0<i>" with its third
// character raised until a bone answers ("ws01", "ws11", ... "ws41").
void find_mounts(aircraft &a)
{
    // Emptied first, so that another load on the same object does not add to the mounts of the
    // previous model.
    a.missile_mounts.clear();
    for (char digit : {'1', '2'}) {
        // The closing 0 makes the array a C string for the lookup.
        const char name[] = {'w', 'm', 's', digit, 0};
        const int bone = a.model.get_bone_idx(name);
        if (bone >= 0)
            a.missile_mounts.push_back({true, bone});
    }
    a.special_mounts.clear();
    // For digit 1 the names tried are "ws01", "ws11", "ws21", "ws31" and "ws41". A digit without a
    // bone is passed over and the search goes on, so numbers may have gaps, unlike those of the
    // guns.
    for (char digit = '1'; digit <= '9'; ++digit)
        for (char row = '0'; row <= '4'; ++row) {
            const char name[] = {'w', 's', row, digit, 0};
            const int bone = a.model.get_bone_idx(name);
            if (bone >= 0) {
                a.special_mounts.push_back({true, bone});
                // Leaves the row loop alone: one mount for a digit, the next digit still follows.
                break;
            }
        }
}

// One gun at "wgnn", or a row of them at "wgnn01", "wgnn02", ... up to the first gap.
void find_guns(aircraft &a)
{
    a.guns.clear();
    // The unnumbered name goes first; when it exists, the numbered ones are not tried.
    const int single = exact_bone(a.model, 0, "wgnn");
    if (single >= 0) {
        a.guns.push_back({single, {}});
        return;
    }
    for (char digit = '1'; digit <= '9'; ++digit) {
        const char name[] = {'w', 'g', 'n', 'n', '0', digit, 0};
        const int bone = a.model.get_bone_idx(name);
        // A missing number ends the row: "wgnn01", "wgnn02" and "wgnn04" give two guns.
        if (bone < 0)
            break;
        a.guns.push_back({bone, {}});
    }
}

// Model-space position of "clh2" with the sweep animation at both ends; the model is left
// at the start.
void find_wingtips(aircraft &a)
{
    // Worked out at compile time: the letters v, w, g, n give 0x7677676e.
    constexpr uint32_t sweep = anims::id("vwgn");
    const int tip = exact_bone(a.model, 0, "clh2");
    // Null when the body has no such animation; both positions are then read without a change of
    // layer time between them.
    const fhm_mesh::anim_info *info = anims::find(a.model, 0, sweep);
    zuk_scene::mesh_internal *body = a.model.meshes.empty() ? nullptr : &a.model.meshes[0].mesh;
    if (info && body)
        body->set_anim_time(anims::whole_ms(info->duration), info->layer);
    // Zero milliseconds: the skeleton takes up the time just set, yet no animation moves on. The
    // bone position has to be read after this call.
    a.model.update(0);
    a.wingtip_back = a.model.get_bone_pos(tip);
    // The end is measured first and the start second, so the model is already back at its start
    // when the function returns.
    if (info && body)
        body->set_anim_time(0, info->layer);
    a.model.update(0);
    a.wingtip_forward = a.model.get_bone_pos(tip);
}

// Turns the catalogue's engines into records, in catalogue order. A single engine hangs on bone
// "nzlp"; two or more hang on "nzlp1", "nzlp2" and so on. The number comes from the records made
// so far, so the push at the end of the loop is what advances it.
void add_engines(aircraft &a, const aircraft_info &info)
{
    a.engine_records.clear();
    constexpr float to_radians = 3.1415927f / 180.0f;
    for (const aircraft_info::engine &e : info.engines) {
        std::string bone_name = "nzlp";
        if (info.engines.size() >= 2)
            bone_name += std::to_string(a.engine_records.size() + 1);
        else {
            // The catalogue holds degrees: 20 becomes about 0.349. With several engines both
            // members keep the value they had.
            a.tvc_xy = e.tvc_xy * to_radians;
            a.tvc_y = e.tvc_y * to_radians;
        }
        engine_record record;
        record.p1 = e.radius;
        record.p2 = e.dist;
        record.p3 = e.yscale;
        // A missing bone leaves -1, and the record is still added, so the records stay in step
        // with the catalogue's engines.
        record.bone = exact_bone(a.model, 0, bone_name.c_str());
        a.engine_records.push_back(record);
    }
}

// Opaque groups of the player's model also draw into the shadow map, back faces only.
void add_caster_passes(fhm_mesh &model, int mesh_idx)
{
    // load picks the extra mesh by the aircraft's name and not by the number of meshes, so the
    // index may lie past the end.
    if (mesh_idx < 0 || static_cast<size_t>(mesh_idx) >= model.meshes.size())
        return;
    zuk_scene::mesh_internal &mesh = model.meshes[static_cast<size_t>(mesh_idx)].mesh;
    for (int g = 0, count = mesh.get_groups_count(); g < count; ++g) {
        zuk_scene::material_internal &material = mesh.modify_material(g);
        // A group without a "default" pass, or with blending in it, gets no caster pass and so
        // throws no shadow.
        const int pass = material.get_pass_idx("default");
        if (pass < 0 || material.get_pass(pass).blend)
            continue;
        zuk_scene::material_internal::pass &caster = material.get_pass(material.add_pass("caster"));
        caster.set_shader(zuk_scene::shader_internal(caster_shader));
        caster.cull = 1;
        caster.cull_mode = zuk_render::cull_order::cw;
    }
}

// The body and, when the model has one, the extra mesh.
template <typename F> void for_outer_meshes(const aircraft &a, F &&f)
{
    // The indices are handed over unchecked. A callback that reaches into model.meshes itself must
    // test the range first, as add_caster_passes and set_shadow_texture do.
    f(0);
    if (a.extra_mesh != -1)
        f(a.extra_mesh);
}

// The texture a material holds for the semantics; null when it holds none that is loaded.
const zuk_scene::texture_internal *held_texture(const zuk_scene::material_internal &m, const char *semantics)
{
    // The pointer returned is borrowed from the material, so it should not be kept across a change
    // of the material's textures.
    const int idx = m.get_texture_idx(semantics);
    if (idx < 0)
        return nullptr;
    const zuk_scene::texture_proxy &p = m.textures[static_cast<size_t>(idx)].proxy;
    // The order matters: the proxy has to hold something before the texture behind it can be asked
    // for its state and handle.
    if (p.empty() || p->empty() || p->get_handle() < 0)
        return nullptr;
    return p.get();
}

// A parameter of the material, added when no shader of it declares one, so that the value
// is there for a shader that does.
int param_slot(zuk_scene::material_internal &m, const char *name)
{
    const int idx = m.get_param_idx(name);
    if (idx >= 0)
        return idx;
    m.params.push_back({name, {}, {}});
    // The parameter was pushed straight into the list, so the material has to be told that its
    // maps no longer match.
    m.maps_dirty = true;
    return static_cast<int>(m.params.size()) - 1;
}

// For the numbers in file names: 5 gives "05", 12 gives "12", and 123 keeps its three digits. The
// longest int32_t takes 11 characters, which fits the buffer with its closing 0.
std::string two_digits(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
    return text;
}

} // namespace

// ---- catalogue queries --------------------------------------------------------------------

int aircraft::get_colors_count(const char *id) { return aircraft_information::colors_count(id); }

std::string aircraft::get_color_name(const char *id, int index) { return aircraft_information::color_name(id, index); }

std::string aircraft::get_sound_pack(const char *id) { return aircraft_information::sound_pack(id); }

// ---- loading ------------------------------------------------------------------------------

bool aircraft::load(const char *model_name, bool player)
{
    // Looked up before a member is written; that is what leaves the object unchanged for an
    // unknown name.
    const aircraft_info *info = aircraft_information::find(model_name);
    if (!info)
        return false;

    // set_color reads this name again for its catalogue lookup and file paths, so load has to come
    // first.
    name = model_name;
    limited_flaps = name == "f22a" || name == "m21b" || name == "av8b";
    extra_mesh = name == "av8b" ? -1 : 3;

    const std::string model_id = "p_" + name;
    // The result is kept for the return value instead of leaving here: the bone and animation
    // lookups below cope with missing meshes, and the members still get defined values.
    const bool model_read = model.load_by_id(model_id.c_str()) && !model.meshes.empty();
    if (!model_read)
        zuk_log::get_log() << "aircraft " << model_name << ": model " << model_id << " has no mesh\n";

    if (player) {
        // For "f22a" the ambient texture is "model_id/tdb/mech/plyr/p_f22a/00/p_f22a_00_amb.img".
        const std::string textures = "model_id/tdb/mech/plyr/" + model_id + "/00/" + model_id + "_00_";
        const zuk_scene::texture_internal ambient((textures + "amb.img").c_str());
        const zuk_scene::texture_internal normal((textures + "nor.img").c_str());
        for_outer_meshes(*this, [&](int mesh) {
            model.set_texture(mesh, "ambient", ambient);
            model.set_texture(mesh, "normal", normal);
        });
    } else {
        model.set_texture(0, "ambient", get_white_texture());
        model.set_texture(0, "normal", get_flat_normal_texture());
    }

    camera_offset = {info->camera_offset[0], info->camera_offset[1], info->camera_offset[2]};

    // Rudders rest in the middle of their travel.
    for (uint32_t rudder : {anims::id("rudl"), anims::id("rudr"), anims::id("rudn")})
        anims::set_fraction(model, 0, rudder, 0.5f);

    find_wingtips(*this);
    find_mounts(*this);
    find_guns(*this);

    // Mesh 1 is the cockpit. With -1 the six lookups below all answer -1.
    const int cockpit = model.meshes.size() >= 2 ? 1 : -1;
    // The unnumbered name is a fallback for the first bone of a pair only. A model with just
    // "adimx" gets it as pitch 1, and pitch 2 stays -1.
    adi_bones = {exact_bone_or(model, cockpit, "adimx1", "adimx"), exact_bone(model, cockpit, "adimx2"),
                 exact_bone_or(model, cockpit, "adimz1", "adimz"), exact_bone(model, cockpit, "adimz2"),
                 exact_bone_or(model, cockpit, "adimxz1", "adimxz"), exact_bone(model, cockpit, "adimxz2")};

    trails[0].bone = exact_bone(model, 0, "clh2");
    trails[1].bone = exact_bone(model, 0, "clh3");

    add_engines(*this, *info);

    // draw_caster draws with the pass "caster", which is added here for the player's model alone.
    if (player)
        for_outer_meshes(*this, [&](int mesh) { add_caster_passes(model, mesh); });
    return model_read;
}

// ---- colours ------------------------------------------------------------------------------

bool aircraft::set_color(int index, bool player)
{
    // One index covers the built-in schemes and then the mods. With 3 schemes and 2 mods, 0 to 2
    // are schemes and 4 is decals[1], whose base names the scheme that supplies the files.
    const aircraft_info *info = aircraft_information::find(name.c_str());
    if (!info || index < 0)
        return false;
    const size_t built_in = info->colors.size();
    const size_t i = static_cast<size_t>(index);
    if (i >= built_in + info->decals.size())
        return false;
    const decal_mod *mod = i < built_in ? nullptr : &info->decals[i - built_in];
    // The catalogue admits a mod only with a base among the built-in schemes.
    const size_t scheme_idx = mod ? static_cast<size_t>(mod->base) : i;
    // Also catches a negative base, which the cast has turned into a huge number.
    if (scheme_idx >= built_in)
        return false;
    const aircraft_info::color &scheme = info->colors[scheme_idx];

    const std::string nn = two_digits(scheme.paint_id);
    const std::string p = "p_" + name;
    // The names differ by role. With paint number 1 the player's "f22a" reads
    // "model_id/tdb/mech/plyr/p_f22a/01/p_f22a_01_col.img", another plane
    // "model_id/tdb/mech/airp/d_f22a/01/d_f22a_01_l_col.img".
    const std::string b = (player ? "p_" : "d_") + name;
    const std::string g = player ? "model_id/tdb/mech/plyr/" : "model_id/tdb/mech/airp/";
    const std::string v = player ? nn : nn + "_l";
    // The packs are looked up under the player's path for both roles, here
    // "model_id/mech/plyr/p_f22a/p_f22a_pcol01.fhm".
    const std::string packs = "model_id/mech/plyr/" + p + "/" + p;

    paint_data_list paint;
    paint.load((packs + "_pcol" + nn + ".fhm").c_str());

    camo_material camo;
    zuk_scene::texture_internal specular;
    // A pack with textures wins; the single image files are read only when it gave none.
    if (paint.textures.empty()) {
        camo.set_base(zuk_scene::texture_internal((g + b + "/" + nn + "/" + b + "_" + v + "_col.img").c_str()));
        const std::string masks = g + b + "/coledit" + nn + "/" + b + "_" + v;
        camo.set_colx(zuk_scene::texture_internal((masks + "_mkx.img").c_str()));
        camo.set_coly(zuk_scene::texture_internal((masks + "_mky.img").c_str()));
        specular.load((g + b + "/" + nn + "/" + b + "_" + v + "_spe.img").c_str());
    } else {
        // Textures are known by their place: 0 the base and 1 the specular here, 0 "colx" and 1
        // "coly" in the mask pack. Short lists are allowed, since bake_camo fills missing masks
        // with black.
        camo.set_base(paint.textures[0]);
        if (paint.textures.size() > 1)
            specular = paint.textures[1];
        paint_data_list masks;
        masks.load((packs + "_pcoledit" + nn + ".fhm").c_str());
        if (!masks.textures.empty())
            camo.set_colx(masks.textures[0]);
        if (masks.textures.size() > 1)
            camo.set_coly(masks.textures[1]);
    }
    camo.set_colors(scheme.colors);

    if (mod) {
        if (!mod->image.empty())
            camo.set_decal(mod->load_texture(mod->image.c_str()));
        // Replaces the scheme's six colours set above. The mod's set began as a copy of its base
        // scheme, so colours the mod does not name come out the same.
        camo.set_colors(mod->colors);
        if (!mod->specular.empty()) {
            // The mod's specular decal is laid over the plane's specular by a second bake, with
            // black masks and no colours. Without a loaded specular that bake has no base and
            // gives an empty texture.
            camo_material shine;
            shine.set_base(specular);
            shine.set_decal(mod->load_texture(mod->specular.c_str()));
            specular = bake_camo(shine);
        }
    }

    // Records belong to meshes by place: 0 to the body, 2 to the extra mesh. A pack therefore
    // needs three records before the extra mesh is painted.
    if (!paint.records.empty())
        model.apply_paint(0, paint.records[0]);
    if (extra_mesh != -1 && paint.records.size() > 2)
        model.apply_paint(extra_mesh, paint.records[2]);

    const zuk_scene::texture_internal diffuse = bake_camo(camo);
    for_outer_meshes(*this, [&](int mesh) {
        model.set_texture(mesh, "diffuse", diffuse);
        model.set_texture(mesh, "specular", specular);
        // White stands for no shadow. It replaces a texture given by set_shadow_texture, which has
        // to be called again after a change of colour.
        model.set_texture(mesh, "shadows", get_white_texture());
    });
    return true;
}

// The setters file a texture under the name by which bake_camo looks it up, so the strings must
// agree on both sides.
void aircraft::camo_material::set_base(const zuk_scene::texture_internal &texture)
{
    material.set_texture("base", texture);
}

void aircraft::camo_material::set_colx(const zuk_scene::texture_internal &texture)
{
    material.set_texture("colx", texture);
}

void aircraft::camo_material::set_coly(const zuk_scene::texture_internal &texture)
{
    material.set_texture("coly", texture);
}

void aircraft::camo_material::set_decal(const zuk_scene::texture_internal &texture)
{
    material.set_texture("decal", texture);
}

void aircraft::camo_material::set_colors(const std::array<rgb, 6> &scheme)
{
    if (colors.empty())
        colors.resize(6);
    // Bytes become fractions: 255 gives 1.0 and 128 about 0.502. The fourth component is fixed at
    // 1.
    for (size_t k = 0; k < 6; ++k)
        colors[k] = {scheme[k][0] / 255.0f, scheme[k][1] / 255.0f, scheme[k][2] / 255.0f, 1.0f};
}

// Draws one full-screen quad with the camouflage shader into a new texture. The caller's material
// is changed on the way: black textures fill its gaps and it gains a "default" pass. An empty
// texture comes back when there is no base or the new texture cannot be built.
zuk_scene::texture_internal aircraft::bake_camo(camo_material &camo)
{
    zuk_scene::material_internal &m = camo.material;
    const zuk_scene::texture_internal *base = held_texture(m, "base");
    if (!base)
        return {};
    // Copied out now, because base points into the material whose textures the loop below changes.
    const unsigned width = static_cast<unsigned>(base->get_width());
    const unsigned height = static_cast<unsigned>(base->get_height());
    // Missing masks and decal add nothing: black is no colour and a clear decal.
    for (const char *semantics : {"decal", "colx", "coly"})
        if (!held_texture(m, semantics))
            m.set_texture(semantics, get_black_texture());

    zuk_scene::texture_internal baked;
    // No pixels are passed: the texture is storage for the draw below to fill.
    if (!baked.build(nullptr, width, height, zuk_render::texture_format::color_rgba))
        return {};
    zuk_render::fbo target;
    target.set_color_target(*baked.get(), 1);

    // The full-screen quad: x, y in -1..1 and u, v in 0..1, one triangle strip.
    static constexpr float corners[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    zuk_render::vbo quad;
    // A vertex is four floats, 16 bytes: position at byte 0, texture coordinates at byte 8.
    quad.set_vertex_pos(0, 2);
    quad.set_tc(0, 8, 2);
    quad.set_element_type(zuk_render::element_type::triangle_strip);
    quad.set_vertex_data(corners, 16, 4);

    zuk_scene::material_internal::pass &pass = m.get_pass(m.add_pass("default"));
    pass.set_shader(zuk_scene::shader_internal(camo_shader));
    // One quad covers the whole target, so there is nothing to sort by depth.
    pass.depth_test = 0;
    pass.depth_write = false;
    m.set_param_array(param_slot(m, "colors"), camo.colors);

    zuk_render::render_state &state = zuk_render::get_current_state();
    // A copy taken before bind, which puts the bake's target into the current viewport state.
    const zuk_render::viewport_state kept = state.viewport;
    target.bind();
    state.viewport.x = 0;
    state.viewport.y = 0;
    state.viewport.width = static_cast<int>(width);
    state.viewport.height = static_cast<int>(height);
    m.set("default");
    quad.bind_and_draw();
    m.unset();

    zuk_render::render_api_interface *api = zuk_render::get_render_api();
    // Must run before the viewport is restored, while the state still names the bake's target.
    api->resolve_target(state.viewport.target);
    // Back to the caller's viewport and target (the window when nothing was bound).
    state.viewport = kept;
    // The buffer and the target serve this one bake and are released once the state no longer
    // refers to them.
    quad.release();
    api->remove_target(target.target);
    return baked;
}

// ---- textures of the scene ----------------------------------------------------------------

void aircraft::set_reflection(const zuk_scene::texture_internal &ibl, const zuk_scene::texture_internal &reflection)
{
    for_outer_meshes(*this, [&](int mesh) {
        model.set_texture(mesh, "reflection", reflection);
        model.set_texture(mesh, "ibl", ibl);
    });
}

void aircraft::set_shadow_texture(const zuk_scene::texture_internal &texture, const zuk_math::mat4 &matrix)
{
    // The sixteen values go over in storage order, four to a vector, without transposing.
    const zuk_scene::material_internal::param_array rows = {
        {matrix[0], matrix[1], matrix[2], matrix[3]},
        {matrix[4], matrix[5], matrix[6], matrix[7]},
        {matrix[8], matrix[9], matrix[10], matrix[11]},
        {matrix[12], matrix[13], matrix[14], matrix[15]},
    };
    for_outer_meshes(*this, [&](int mesh_idx) {
        if (mesh_idx < 0 || static_cast<size_t>(mesh_idx) >= model.meshes.size())
            return;
        zuk_scene::mesh_internal &mesh = model.meshes[static_cast<size_t>(mesh_idx)].mesh;
        for (int g = 0, count = mesh.get_groups_count(); g < count; ++g) {
            zuk_scene::material_internal &material = mesh.modify_material(g);
            material.set_texture("shadows", texture);
            // Looked up for each material, since the slot may have a different index in each
            // group.
            material.set_param_array(param_slot(material, "shadows tr"), rows);
        }
    });
}

} // namespace renderer
