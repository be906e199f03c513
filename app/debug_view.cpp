/*
 * Shows one configured location, with or without an aircraft, in a bare scene with no menu or game
 * mode. debug_view_requested() decides from the configuration whether this start applies, and
 * run_debug_view() reads the same keys again and loops until the block's exit flag is set. The
 * loop updates the scene, turns the camera slowly and hands each frame over.
 */
#include "app/debug_view.h"

#include "app/game_thread.h"
#include "config/storage.h"
#include "engine/log/log.h"
#include "platform/clock.h"
#include "renderer/aircraft_info.h"
#include "renderer/location.h"
#include "renderer/scene.h"

#include <memory>
#include <string>

namespace app {
namespace {

const char *const location_key = "debug_location";
const char *const aircraft_key = "debug_aircraft";

} // namespace

bool debug_view_requested()
{
    // Both keys get their empty default even when no debug view is wanted.
    config::insert_default(location_key, "", false);
    config::insert_default(aircraft_key, "", false);
    const std::string location = config::get_var(location_key);
    if (location.empty())
        return false;
    // A mistyped location is logged and falls back to the ordinary start, so run_debug_view()
    // expects a name that passed this check.
    if (!renderer::location_exists(location)) {
        zuk_log::get_log() << "configuration: " << location_key << "=" << location
                           << " names no location; starting as usual\n";
        return false;
    }
    return true;
}

void run_debug_view(game_thread &block)
{
    // Made and destroyed on this thread: its render objects are recorded here.
    auto scene = std::make_unique<renderer::scene>();
    int width = block.framebuffer_width, height = block.framebuffer_height;
    scene->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));

    const std::string location = config::get_var(location_key);
    zuk_log::log_printf("debug view of location %s\n", location.c_str());
    scene->loading = true;
    scene->set_location(location.c_str());

    const std::string aircraft_id = config::get_var(aircraft_key);
    renderer::aircraft_proxy plane;
    // An unknown aircraft is only logged; the handle stays empty and the view goes on.
    if (!aircraft_id.empty() && !renderer::aircraft_information::find(aircraft_id.c_str())) {
        zuk_log::get_log() << "configuration: " << aircraft_key << "=" << aircraft_id
                           << " names no aircraft; the location is shown without one\n";
    } else if (!aircraft_id.empty()) {
        plane = scene->add_aircraft(aircraft_id.c_str(), 0, true);
        plane->model.position = {0, 600, 0};
        plane->velocity = {0, 0, -200};
    }

    uint32_t last = platform::milliseconds();
    while (!block.exit) {
        if (block.framebuffer_width != width || block.framebuffer_height != height) {
            width = block.framebuffer_width;
            height = block.framebuffer_height;
            scene->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
        }
        const uint32_t now = platform::milliseconds();
        const int dt = static_cast<int>(now - last);
        // Taken while paused too, so the pause is not added to the first step after it.
        last = now;

        scene->paused = block.pause;
        if (!scene->paused) {
            scene->update(dt);
            // The turn follows time, not frames: 1000 ms add 0.2 to the yaw.
            scene->camera.add_delta_rot(0, static_cast<float>(dt) * 0.0002f);
        }
        scene->draw();
        block.end_frame();
    }
    // The aircraft's handle is let go while its scene still exists.
    plane.free();
    scene.reset();
}

} // namespace app
