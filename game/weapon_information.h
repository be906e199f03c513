#pragma once
// What the game needs to know of one weapon, read from the served game's weapon parameters
// "Arms/ArmsParam.txt" and converted to the game's units.

#include <string>

class text_params;

namespace game {

// The one table of "Arms/ArmsParam.txt", read on first use and kept for the run.
const text_params &get_arms_params();

struct weapon_information {
    weapon_information() = default;
    // Every field from the parameters of weapon `id`; an id the file lacks gives zeros,
    // `lock_cos` 1 and neither target flag.
    weapon_information(const std::string &id, const std::string &model);
    // The same from a given table (the process-wide one cannot be replaced within a run).
    weapon_information(const text_params &params, const std::string &id, const std::string &model);

    std::string id;
    std::string model;
    float lock_range = 0;   // metres
    float lock_cos = 0;     // cosine of the lock cone's half angle
    int lock_time = 0;      // ms
    int lock_count = 0;
    bool target_air = false;
    bool target_grd = false;
    float range = 0;        // metres
    int reload = 0;         // ms
    float speed_init = 0;   // m/s
    float gravity = 0;
};

} // namespace game
