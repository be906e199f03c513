#include "renderer/gui/hud.h"

#include <cstring>
#include <string>
#include <utility>

namespace gui {

void hud::load(const char *aircraft_name, const char *location_name)
{
    // The names may point into this HUD's own text (its location), which the reset clears.
    const std::string aircraft_id = aircraft_name ? aircraft_name : "";
    const bool has_location = location_name != nullptr;
    const std::string location_id = has_location ? location_name : "";

    // Every plane the player gets starts a fresh HUD; the common art is the same for all
    // of them and is read once.
    gui::fonts kept_fonts = std::move(fonts);
    gui::lar kept_common = std::move(common);
    color_mesh kept_ring = std::move(ring_mesh);
    const bool kept = common_loaded;
    *this = hud();
    if (kept) {
        fonts = std::move(kept_fonts);
        common = std::move(kept_common);
        ring_mesh = std::move(kept_ring);
        common_loaded = true;
    } else {
        fonts.load("Hud/hudCommon.fhm");
        common.load("Hud/hudCommon.fhm");
        build_zone_mesh(zuk_math::vec3(0, 0, 0), 1.0f, 0.0f, nullptr, ring_mesh);
        common_loaded = true;
    }
    if (!aircraft_id.empty())
        aircraft.load(("Hud/aircraft/hudAircraft_" + aircraft_id + ".fhm").c_str());
    set_location(has_location ? location_id.c_str() : nullptr);
}

void hud::set_location(const char *location_name)
{
    if (!location_name || !*location_name) {
        map = gui::lar();
        map_origin_x = 0;
        map_origin_y = 0;
        map_scale = 1.0f / 150;
        location.clear();
        return;
    }
    if (location == location_name)
        return;
    location = location_name;
    map_origin_x = 0;
    map_origin_y = 0;
    map_scale = 1.0f / 150;
    std::string file = location;
    if (location == "ms30") {
        file = "on_cap02";
        map_scale = 1.0f / 60;
        map_origin_x = -5000;
        map_origin_y = -3000;
    } else if (location == "ms06") {
        map_origin_y = 10000;
    }
    map.load(("Hud/mission/hudMission_" + file + ".fhm").c_str());
}

} // namespace gui
