#pragma once
// The one object through which the game thread draws the 3-D world: a post-process runner
// whose "draw_scene" operations draw the tagged parts of the world, and the renderer's world
// itself, so the game's calls reach the overrides here. It sets up each location (tone
// curve, post-process values, a 2-second fade-in), updates the trails, camera, effects and
// HUD timers once per world update, and draws a frame: post-process operations, then the FPS
// counter and the HUD or the loading text, and the pause text. Game thread only.

#include "engine/math/vec3.h"
#include "engine/render/vbo.h"
#include "engine/scene/camera.h"
#include "engine/scene/postprocess.h"
#include "engine/scene/shader_internal.h"
#include "engine/scene/texture.h"
#include "renderer/effects.h"
#include "renderer/gui/fonts.h"
#include "renderer/gui/hud.h"
#include "renderer/gui/render.h"
#include "renderer/lens_flare.h"
#include "renderer/plane_camera.h"
#include "renderer/world.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace renderer {

class scene : public zuk_scene::postprocess, public world {
public:
    // Kept plane trails go once older than this (ms), kept missile trails this many seconds
    // after their missile went.
    static constexpr uint32_t kept_trail_life_ms = 5000;
    // The longest step one update takes (ms).
    static constexpr int max_step = 50;

    scene();
    ~scene() override;
    scene(const scene &) = delete;
    scene &operator=(const scene &) = delete;

    void set_location(const char *name) override;
    aircraft_proxy add_aircraft(const char *name, int color, bool player) override;
    void update(int dt) override;
    void on_missile_removed(const missile_trail &trail) override;

    // The drawing surface's size in pixels: viewport, fonts on the first call, post-process
    // targets, shadow fit, camera aspect (unless the height is 0) and the 2-D layer's size.
    void resize(unsigned width, unsigned height);
    // One frame.
    void draw();
    // "PAUSED" in the middle of the screen, white over a dark copy of itself so that it reads
    // over clouds and smoke as well as over the ground; draw() calls it while paused.
    void draw_pause_caption();
    // Fits the shadow camera around the aircraft and hands it the "shadows" texture.
    void update_shadows(aircraft_proxy plane);

    plane_camera camera;
    gui::hud hud;
    gui::render ui;
    gui::fonts fonts;
    bool paused = false;
    bool loading = false; // shows "LOADING" instead of the HUD for one frame
    bool fonts_loaded = false;
    bool player_was_dead = false;
    renderer::lens_flare lens_flare;
    zuk_scene::texture_proxy color_curve; // the post-process slot "color_curve"
    float lum_adapt = 0;
    int fade_time = 0;     // ms left of the fade-in
    int fade_duration = 0; // ms the current fade-in spans
    zuk_math::vec3 cockpit_offset;
    zuk_scene::shader_internal cockpit_black;
    zuk_render::vbo screen_quad;
    renderer::missile_trails missile_trails;
    renderer::effects effects;
    std::vector<plane_trail> kept_plane_trails;
    std::vector<missile_trail> kept_missile_trails;
    zuk_scene::camera_proxy shadow_camera;
    air_effect air;
    int fps_frames = 0;
    int fps_time = 0;
    int fps = 0;

protected:
    // Draws the parts the tags ask for, always in the same order, whatever their order in
    // the description.
    void draw_scene(const char *pass, const zuk_scene::tags &scene_tags) override;

private:
    void draw_particles();
    void draw_cockpit();
    void draw_explosions_back_to_front();
    void update_player(int dt);

    // {distance key, explosion index}, reused from frame to frame.
    std::vector<std::pair<uint32_t, uint32_t>> explosion_order;
};

} // namespace renderer
