#pragma once
// The hangar and the aircraft shown behind the menu's aircraft view. They live in the
// renderer's world of the game thread's scene, which the game loop updates and draws while
// the view is open; the viewer only holds their handles, so letting go of a handle is enough
// for the world to drop the object at its next update. Game thread only.

#include "renderer/world.h"

#include <string>

namespace app {

class aircraft_viewer {
public:
    // The world must outlive the viewer.
    explicit aircraft_viewer(renderer::world *world) : world(world) {}

    // Loads the plain "def" location and puts the hangar "bg_" + name in it, in place of the
    // previous one.
    void set_background(const char *name);
    // Shows that aircraft, as the player's, in its first colour. An empty id only forgets
    // the remembered one (the aircraft shown stays).
    void set_aircraft(const char *id);
    // Shows the remembered aircraft again in that colour; nothing without one.
    void set_color(int color);
    // Lets go of the hangar and the aircraft and updates the world once, which removes them.
    void release();

    renderer::world *world;
    renderer::aircraft_proxy aircraft;
    renderer::object_proxy background;
    std::string aircraft_id;

    // Where the aircraft stands above the hangar's floor.
    static constexpr float aircraft_height = 3;
};

} // namespace app
