#include "app/aircraft_viewer.h"

namespace app {

namespace {

// The viewer's aircraft is always the player's: the camera follows it.
renderer::aircraft_proxy place(renderer::world &world, const std::string &id, int color)
{
    renderer::aircraft_proxy plane = world.add_aircraft(id.c_str(), color, true);
    plane->model.position = {0, aircraft_viewer::aircraft_height, 0};
    return plane;
}

} // namespace

void aircraft_viewer::set_background(const char *name)
{
    world->set_location("def");
    const std::string model_id = std::string("bg_") + (name ? name : "");
    background = world->add_object(model_id.c_str());
}

void aircraft_viewer::set_aircraft(const char *id)
{
    aircraft_id.clear();
    if (!id || !*id)
        return;
    aircraft_id = id;
    aircraft = place(*world, aircraft_id, 0);
}

void aircraft_viewer::set_color(int color)
{
    if (aircraft_id.empty())
        return;
    // The world drops the previous model at its next update: nobody else holds it then.
    aircraft = place(*world, aircraft_id, color);
}

void aircraft_viewer::release()
{
    aircraft.free();
    background.free();
    world->update(0);
}

} // namespace app
