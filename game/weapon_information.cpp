/*
 * Turns one weapon's entries in a flat text parameter table into a ready-to-use record. The short
 * constructor passes the process-wide table to the long one, which builds key prefixes from the id
 * and reads each field through get_float or get_int. Times then go through to_int, so odd table
 * values cannot overflow an integer field.
 */
#include "game/weapon_information.h"

#include "containers/text_params.h"
#include "phys/weapons.h"

#include <cmath>
#include <limits>

namespace game {

namespace {

constexpr float kmh_to_ms = 0.2777778f;
constexpr float pi = 3.1415927f;

float get_float(const text_params &params, const std::string &name)
{
    // A missing name reads as 0, just like a stored 0, so a misspelt key raises no error.
    const auto found = params.floats.find(name);
    return found == params.floats.end() ? 0.0f : found->second;
}

int get_int(const text_params &params, const std::string &name)
{
    const auto found = params.ints.find(name);
    return found == params.ints.end() ? 0 : found->second;
}

// Truncated toward zero; a value past the int range saturates instead of wrapping.
int to_int(float value)
{
    constexpr float limit = 2147483520.0f; // the largest float below 2^31
    // NaN fails both comparisons below and would reach the cast, whose result would be undefined.
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<int>::max();
    if (value <= -limit)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

const text_params &get_arms_params()
{
    // One table for the whole program: the physics reads its missile and bomb values from it.
    return phys::get_arms_params();
}

weapon_information::weapon_information(const std::string &id, const std::string &model)
    : weapon_information(get_arms_params(), id, model)
{
}

weapon_information::weapon_information(const text_params &params, const std::string &id_,
                                       const std::string &model_)
    : id(id_), model(model_)
{
    const std::string lockon = "." + id + ".lockon.";
    const std::string lockon_dfm = "." + id + ".lockon_dfm.";
    const std::string action = "." + id + ".action.";

    lock_range = get_float(params, lockon + "range");
    // The table holds the full cone in degrees: 60 gives a half angle of 30 degrees and a lock_cos
    // of about 0.866.
    float half_angle = get_float(params, lockon + "angle") * 0.5f * pi / 180.0f;
    // Narrowed before the cosine is taken: the same 60 gives 9 degrees here, about 0.988.
    if (id == "SAAM")
        half_angle *= 0.3f;
    lock_cos = std::cos(half_angle);
    lock_time = to_int(get_float(params, lockon_dfm + "timeLockon") * 1000.0f);
    lock_count = to_int(get_float(params, lockon + "lockonNum"));
    target_air = get_int(params, lockon + "target_air") > 0;
    target_grd = get_int(params, lockon + "target_grd") > 0;
    range = get_float(params, action + "range");
    reload = to_int(get_float(params, lockon + "reload") * 1000.0f);
    // 900 km/h becomes 250 m/s.
    speed_init = get_float(params, action + "speedInit") * kmh_to_ms;
    gravity = get_float(params, action + "gravity");
}

} // namespace game
