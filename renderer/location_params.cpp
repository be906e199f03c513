#include "renderer/location_params.h"

#include <cstddef>
#include <type_traits>

namespace renderer {
namespace {

// The shape other code counts on: floats one after another, each group where it belongs.
constexpr std::size_t at(std::size_t field) { return field * sizeof(float); }
static_assert(std::is_standard_layout_v<location_params>);
static_assert(sizeof(cloud_params) == at(18));
static_assert(sizeof(light_block) == at(38));
static_assert(offsetof(location_params, saturation) == at(4));
static_assert(offsetof(location_params, cloud) == at(15));
static_assert(offsetof(location_params, reserved_a) == at(33));
static_assert(offsetof(location_params, fog) == at(52));
static_assert(offsetof(location_params, light0) == at(57));
static_assert(offsetof(location_params, light1) == at(95));
static_assert(offsetof(location_params, dir_a) == at(133));
static_assert(offsetof(location_params, light_dir) == at(140));
static_assert(offsetof(location_params, reserved_b) == at(144));
static_assert(offsetof(location_params, map) == at(163));
static_assert(offsetof(location_params, map2) == at(169));
static_assert(sizeof(location_params) == at(172));

} // namespace

location_params::location_params()
{
    fog[0] = 0.0196f;
    light_dir.y = -1.0f;
    map[3] = 1.0f;
}

} // namespace renderer
