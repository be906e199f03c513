// What each "draw_scene" operation of the post-process description draws: the tags are
// tested in one fixed order, so a description cannot reorder the world's parts.

#include "renderer/scene.h"

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/transform.h"
#include "engine/scene/mesh.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace renderer {
namespace {

// Mesh 0 of a model at the given pose with the pass "default"; nothing without meshes.
void draw_first_mesh(fhm_mesh &model)
{
    if (model.meshes.empty())
        return;
    zuk_scene::mesh_internal &mesh = model.meshes[0].mesh;
    mesh.set_pos(model.position);
    mesh.set_rot(model.rotation);
    mesh.draw("default");
}

// Makes the camera current and loads its projection into the render transform.
void use_camera(const zuk_scene::camera_proxy &camera)
{
    zuk_scene::set_camera(camera);
    zuk_render::transform::set_projection_matrix(zuk_scene::get_camera().get_proj_matrix());
}

} // namespace

void scene::draw_scene(const char *pass, const zuk_scene::tags &scene_tags)
{
    camera.set_near_far(1, 21000);

    if (scene_tags.has("location"))
        location.draw();

    if (scene_tags.has("objects"))
        for (object_proxy &item : objects)
            if (item->visible)
                draw_first_mesh(item->model);

    if (scene_tags.has("aircrafts")) {
        for (aircraft_proxy &plane : aircrafts)
            if (plane.get() != player.get())
                plane->draw(0);
        // A missile is drawn whatever its visible flag says.
        for (missile_proxy &item : missiles)
            draw_first_mesh(item->model);
    }

    // In cockpit view the outside model is never drawn, not even into the shadows.
    if (scene_tags.has("player") && !player.empty() && player->cockpit_view == 0) {
        if (pass && std::strcmp(pass, "shadows") == 0) {
            const zuk_scene::camera_proxy previous = zuk_scene::get_camera_proxy();
            use_camera(shadow_camera);
            player->draw_caster();
            use_camera(previous);
        } else {
            player->draw_player();
        }
    }

    if (scene_tags.has("particles"))
        draw_particles();

    if (scene_tags.has("heat")) {
        for (const explosion &blast : explosions)
            effects.draw_explosion_heat(blast);
        if (!player.empty() && !player->dead && !player->destroyed)
            for (const engine_record &engine : player->engine_records)
                effects.draw_engine_heat(engine);
    }

    if (scene_tags.has("cockpit") && !player.empty() && !player->destroyed && player->cockpit_view == 1)
        draw_cockpit();

    if (scene_tags.has("clouds_flat"))
        clouds.draw_flat();
    if (scene_tags.has("clouds_obj"))
        clouds.draw_obj();
    if (scene_tags.has("flare"))
        lens_flare.draw();
}

void scene::draw_particles()
{
    for (aircraft_proxy &plane : aircrafts)
        plane->draw_particles(effects);
    for (const plane_trail &trail : kept_plane_trails)
        effects.draw_plane_trail(trail);
    for (aircraft_proxy &plane : aircrafts)
        if (plane->trail_active)
            for (const plane_trail &trail : plane->trails)
                effects.draw_plane_trail(trail);
    for (const missile_trail &trail : kept_missile_trails)
        missile_trails.draw(trail);
    for (missile_proxy &item : missiles)
        missile_trails.draw(item->trail);
    for (aircraft_proxy &plane : aircrafts) {
        if (!plane->dead && !plane->destroyed)
            for (const engine_record &engine : plane->engine_records)
                effects.draw_engine_stream(engine);
        if (plane->dead)
            effects.draw_fire_trail(plane->fire);
    }
    effects.draw_bullets(bullet_list);
    draw_explosions_back_to_front();
    effects.draw_air(air);
}

void scene::draw_explosions_back_to_front()
{
    const zuk_math::vec3 eye = zuk_scene::get_camera().get_pos();
    explosion_order.resize(explosions.size());
    for (size_t i = 0; i < explosions.size(); ++i)
        explosion_order[i] = {clouds::distance_key((explosions[i].position - eye).length_sq()),
                              static_cast<uint32_t>(i)};
    // Farthest first; of equal distances the later explosion first.
    std::sort(explosion_order.begin(), explosion_order.end(), std::greater<>());
    for (const auto &[key, index] : explosion_order)
        effects.draw_explosion(explosions[index]);
}

void scene::draw_cockpit()
{
    aircraft &plane = *player;
    zuk_render::viewport_state &viewport = zuk_render::get_current_state().viewport;
    if (zuk_render::render_api_interface *api = zuk_render::get_render_api())
        api->clear(viewport, false, true, false);

    // The cockpit is drawn around the origin; the camera stands at the rotated cockpit bone.
    const zuk_math::vec3 target = camera.target_pos;
    camera.target_pos = plane.model.rotation.rotate(cockpit_offset);
    camera.update();
    camera.set_near_far(0.01f, 10.0f);

    zuk_scene::frustum_culling_enabled = false;
    plane.draw_cockpit();
    zuk_scene::frustum_culling_enabled = true;

    zuk_render::render_state &state = zuk_render::get_current_state();
    state.blend = 0;
    state.blend_src = zuk_render::blend_mode::one;
    state.blend_dst = zuk_render::blend_mode::zero;
    state.cull = 0;
    state.depth_test = 1;
    state.depth_comp = zuk_render::depth_func::not_greater;
    state.depth_write = true;
    state.color_write = true;
    cockpit_black.set();
    screen_quad.bind_and_draw();

    camera.target_pos = target;
    camera.update();
    // Later passes of the frame see the usual projection, not the cockpit's.
    camera.set_near_far(1, 21000);
}

} // namespace renderer
