/*
 * Runs the world's timeline between frames and keeps camera, shadows and post-process values in
 * step with it. A location change refreshes what depends on the light: reflections, shadow fit,
 * flare and shader variables. Each update steps the world first, then the trails left behind, then
 * the player's camera, and last the fade, so a fade started by a respawn is already applied in the
 * same step. The shadow fit depends on the player, the light direction and the "shadows" target,
 * so it is repeated whenever one of them is replaced.
 */
#include "renderer/scene.h"

#include "containers/custom_locations.h"
#include "engine/math/mat4.h"
#include "engine/render/current_state.h"
#include "engine/scene/shader_binding.h"
#include "renderer/aircraft_info.h"
#include "renderer/tone_curve.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace renderer {
namespace {

const char *const postprocess_name = "postprocess.txt";
const char *const default_curve = "Map/tonecurve_default.tcb";

const zuk_math::vec4 white{1, 1, 1, 1};
const zuk_math::vec4 caption_shadow{0, 0, 0, 0.8f};

} // namespace

scene::scene() : shadow_camera(zuk_scene::camera()) {}

// The world part lets go of the player first.
scene::~scene() = default;

// The empty color_curve marks the first call, which does the one-time set-up; later calls replace
// the curve and the location values. A null or empty name and "def" all choose the default curve.
void scene::set_location(const char *name)
{
    const std::string n = name ? name : "";

    if (color_curve.empty()) {
        color_curve = zuk_scene::texture_proxy(zuk_scene::texture_internal());
        load(postprocess_name);
        set_texture("color_curve", color_curve);
        set_variable("screen_radius", {1.185185f, 0.6666667f, 0, 0});
        set_variable("damage_frame", {0.35f, 0.5f, 1.0f, 0.1f});
        lens_flare.init(get_texture("main_color"), get_texture("main_depth"));
        cockpit_black.load("shaders/cockpit_black.nsh");
        zuk_scene::init_screen_quad(screen_quad);
        missile_trails.init();
        effects.init();
    }

    // Replaced in place: the post-process slot shares the proxy and sees the new curve.
    if (!n.empty() && is_custom_location(n)) {
        // A custom location whose curve comes back with width 0 falls back to the default curve.
        const zuk_scene::texture_internal curve = load_tonecurve_tga(get_custom_location_provider(n));
        *color_curve = curve.get_width() > 0 ? curve : load_tonecurve(default_curve);
    } else if (!n.empty() && n != "def") {
        *color_curve = load_tonecurve(("Map/tonecurve_" + n + ".tcb").c_str());
    } else {
        *color_curve = load_tonecurve(default_curve);
    }

    world::set_location(name);

    kept_missile_trails.clear();
    kept_plane_trails.clear();

    // Aircraft outlive the location change, so they must be handed the new location's reflection,
    // and the player's shadow must be refitted to the new light direction.
    for (aircraft_proxy &plane : aircrafts)
        plane->set_reflection(location.ibl, location.reflection);
    if (!player.empty())
        update_shadows(player);

    const location_params &p = location.params;
    lens_flare.set_light(p.light_dir, p.light0[3]);
    set_variable("bloom_param", {p.post[3], p.post[0], p.post[2], 1.0f});
    // Saturation is stored in percent: 100 becomes 1.0.
    set_variable("saturation", {static_cast<float>(static_cast<double>(p.saturation) * 0.01), 0, 0, 0});
    set_variable("light dir", {-p.light_dir.x, -p.light_dir.y, -p.light_dir.z, 0});

    lum_adapt = p.post[7];
    fade_time = 2000;
    fade_duration = 2000;
}

aircraft_proxy scene::add_aircraft(const char *name, int color, bool is_player)
{
    aircraft_proxy plane = world::add_aircraft(name, color, is_player);
    if (!is_player)
        return plane;

    update_shadows(plane);
    // The cockpit bone of the fresh model, still at the origin and unrotated.
    fhm_mesh &model = plane->model;
    // Kept in model space; draw_cockpit turns it by the aircraft's current rotation in each
    // cockpit frame.
    cockpit_offset = model.get_bone_pos(model.get_bone_idx("ckpp"));

    const std::string id = name ? name : "";
    zuk_math::vec3 offset;
    if (const aircraft_info *info = aircraft_information::find(id.c_str()))
        offset = {info->camera_offset[0], info->camera_offset[1], info->camera_offset[2]};
    camera.setup_follow(id, offset);
    return plane;
}

void scene::on_missile_removed(const missile_trail &trail) { kept_missile_trails.push_back(trail); }

void scene::update(int dt)
{
    // A 200 ms hitch advances everything below by 50 ms, so no single step makes a large jump.
    dt = std::min(dt, max_step);
    world::update(dt);

    // Runs before the ageing loop, so a trail that joins the kept list here already ages by this
    // step.
    for (aircraft_proxy &plane : aircrafts)
        plane->update_trail(kept_plane_trails);

    for (plane_trail &trail : kept_plane_trails)
        trail.age += static_cast<uint32_t>(dt);
    for (missile_trail &trail : kept_missile_trails) {
        trail.time += static_cast<float>(dt) * 0.001f;
        if (!trail.ended) {
            // The end is stamped once, on the first update after the trail was kept and after its
            // time has advanced: a trail at 3.00 s with a 20 ms step ends at 3.02 s. Its time
            // keeps running past that mark.
            trail.end_time = trail.time;
            trail.ended = true;
        }
    }
    sweep_kept_trails(kept_plane_trails);
    sweep_kept_trails(kept_missile_trails);

    if (!player.empty())
        update_player(dt);

    const float adapt = static_cast<float>(dt) * lum_adapt / 1000.0f;
    set_variable("lum_adapt_speed", {adapt, adapt, adapt, adapt});

    if (fade_time > 0) {
        // Alpha is the share of the fade still left: 2000 ms less a 50 ms step gives 1950 / 2000 =
        // 0.975. The step that reaches 0 still writes alpha 0, which clears the black before this
        // block stops running.
        fade_time = std::max(fade_time - dt, 0);
        // A duration of 0 cannot happen with a positive fade time; guard the division anyway.
        const float alpha = fade_duration > 0 ? static_cast<float>(fade_time) / static_cast<float>(fade_duration) : 0.0f;
        set_variable("fade_color", {0, 0, 0, alpha});
    }

    hud.advance_timers(dt);

    ++fps_frames;
    fps_time += dt;
    if (fps_time > 1000) {
        fps = fps_frames;
        fps_frames = 0;
        // The remainder carries over: 990 + 20 = 1010 leaves 10. One subtraction is enough because
        // a step is at most 50 ms.
        fps_time -= 1000;
    }
}

// Places the camera for the player's current state. The update after target_rot is set is the one
// that combines this step's position and rotation. player_was_dead holds the previous step's
// state, so it must be written last for both transitions to be seen.
void scene::update_player(int dt)
{
    aircraft &plane = *player;
    if (plane.dead) {
        camera.cockpit = true;
        camera.fixed = true;
        // The death view starts 40 units away and then recedes 0.01 per ms, so a 20 ms step adds
        // 0.2.
        if (player_was_dead)
            camera.cockpit_dist += static_cast<float>(dt) * 0.01f;
        else
            camera.cockpit_dist = 40;
        camera.update();
        camera.target_pos = plane.model.position;
        camera.update();
        air.update(dt, plane.model.position, {});
    } else {
        camera.cockpit = plane.cockpit_view != 0;
        const int bone = plane.model.get_bone_idx(camera.cockpit ? "ckpp" : "camp");
        camera.target_pos = plane.model.get_bone_pos(bone);
        camera.update();
        air.update(dt, plane.model.position, plane.velocity);
    }
    camera.target_rot = plane.model.rotation;
    camera.update();
    set_variable("damage_frame_color", {1.0f, 0.0f, 0.0235f, plane.damage});

    if (player_was_dead && !plane.dead) {
        camera.fixed = false;
        camera.cockpit_dist = 0;
        camera.update();
        // A respawn fades from part-way: 1000 / 1500 is about 0.67 black instead of full black.
        fade_time = 1000;
        fade_duration = 1500;
    }
    player_was_dead = plane.dead;
}

void scene::update_shadows(aircraft_proxy plane)
{
    if (plane.empty())
        return;
    // A model without meshes is fitted to the shared invalid mesh, so the code below still has a
    // box to measure.
    zuk_scene::mesh_internal &body =
        plane->model.meshes.empty() ? fhm_mesh::get_invalid_mesh() : plane->model.meshes[0].mesh;
    body.update_aabb();
    // The box diagonal plus 20 percent: a delta of (3, 4, 12) has length 13 and gives r = 15.6.
    const float r = 1.2f * body.get_aabb().delta.length();

    zuk_math::mat4 ortho;
    ortho.ortho(-r, r, -r, r, -r, r);
    shadow_camera->set_proj(zuk_math::mat4() * ortho);
    shadow_camera->set_dir(location.params.light_dir);

    const zuk_scene::texture_proxy &shadows = get_texture("shadows");
    const zuk_scene::texture_internal &texture = shadows.empty() ? zuk_scene::texture_internal::get_empty() : *shadows;
    plane->set_shadow_texture(texture, shadow_camera->get_view_matrix() * shadow_camera->get_proj_matrix());
}

void scene::resize(unsigned width, unsigned height)
{
    zuk_render::viewport_state &viewport = zuk_render::get_current_state().viewport;
    viewport.x = 0;
    viewport.y = 0;
    viewport.width = static_cast<int>(width);
    viewport.height = static_cast<int>(height);

    if (!fonts_loaded) {
        fonts.load("UI/text/menuCommon.acf");
        ui.init();
        fonts_loaded = true;
    }

    // Must come before the rebind and the shadow update, which fetch the rebuilt textures by name.
    postprocess::resize(width, height);
    // The targets were rebuilt: the flare reads the new images.
    lens_flare.rebind(get_texture("main_color"), get_texture("main_depth"));

    if (!player.empty())
        update_shadows(player);
    if (height != 0)
        camera.set_aspect(static_cast<float>(width) / static_cast<float>(height));
    ui.width = static_cast<int32_t>(width);
    ui.height = static_cast<int32_t>(height);
}

void scene::draw()
{
    location.update_trees();
    postprocess::draw();

    wchar_t text[510];
    std::swprintf(text, sizeof text / sizeof text[0], L"FPS: %d", fps);
    fonts.draw_text(ui, text, "NowGE20", 1276, 0, white);

    // The flag clears itself as the text is drawn, and the early return also skips the pause
    // caption for that frame.
    if (loading) {
        loading = false;
        fonts.draw_text(ui, L"LOADING", "ZurichBD20outline", 633, 384, white);
        return;
    }
    hud.draw(ui);
    if (paused)
        draw_pause_caption();
}

void scene::draw_pause_caption()
{
    // The dark copy goes first, 2 units right and down, so the white text covers it.
    fonts.draw_text(ui, L"PAUSED", "ZurichBD20outline", 640, 386, caption_shadow);
    fonts.draw_text(ui, L"PAUSED", "ZurichBD20outline", 638, 384, white);
}

} // namespace renderer
