#include "app/debug_view.h"

#include "app/game_thread.h"
#include "config/storage.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "game/free_flight.h"
#include "game/world.h"
#include "platform/clock.h"
#include "renderer/aircraft_info.h"
#include "renderer/location.h"
#include "renderer/scene.h"
#include "sound/openal_context.h"
#include "sound/world.h"

#include <memory>
#include <string>

namespace app {
namespace {

const char *const location_key = "debug_location";
const char *const aircraft_key = "debug_aircraft";

} // namespace

bool debug_view_requested()
{
    config::insert_default(location_key, "", false);
    config::insert_default(aircraft_key, "", false);
    const std::string location = config::get_var(location_key);
    if (location.empty())
        return false;
    if (!renderer::location_exists(location)) {
        zuk_log::get_log() << "configuration: " << location_key << "=" << location
                           << " names no location; starting as usual\n";
        return false;
    }
    return true;
}

void run_debug_view(game_thread &block)
{
    // Made and destroyed on this thread: their render objects are recorded here.
    auto scene = std::make_unique<renderer::scene>();
    auto sounds = std::make_unique<sound::world>();
    auto world = std::make_unique<game::world>(scene.get(), sounds.get(), &scene->hud);
    int width = block.framebuffer_width, height = block.framebuffer_height;
    scene->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));

    const std::string location = config::get_var(location_key);
    std::string aircraft_id = config::get_var(aircraft_key);
    if (!aircraft_id.empty() && !renderer::aircraft_information::find(aircraft_id.c_str())) {
        zuk_log::get_log() << "configuration: " << aircraft_key << "=" << aircraft_id
                           << " names no aircraft; the location is shown without one\n";
        aircraft_id.clear();
    }
    zuk_log::log_printf("free flight over %s in %s\n", location.c_str(),
                        aircraft_id.empty() ? "no aircraft" : aircraft_id.c_str());
    scene->loading = true;
    game::free_flight mode(world.get());
    mode.start(aircraft_id.c_str(), 0, location.c_str());
    // Without an aircraft the free flight has no plane: the location alone is shown, the
    // camera circling.
    const bool flying = mode.plane != nullptr;

    uint32_t last = platform::milliseconds();
    while (!block.exit) {
        if (block.framebuffer_width != width || block.framebuffer_height != height) {
            width = block.framebuffer_width;
            height = block.framebuffer_height;
            scene->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
        }
        const uint32_t now = platform::milliseconds();
        const int dt = static_cast<int>(now - last);
        last = now;

        scene->paused = block.pause;
        if (!scene->paused) {
            if (flying) {
                mode.update(dt, block.controls);
            } else {
                scene->update(dt);
                scene->camera.add_delta_rot(0, static_cast<float>(dt) * 0.0002f);
            }
        }
        scene->draw();
        block.end_frame();
    }
    mode.end();
    world.reset();
    sound::release_context();
    sounds.reset();
    scene.reset();
    // Static textures would otherwise go at exit, after the render back end.
    renderer::release_default_textures();
}

} // namespace app
