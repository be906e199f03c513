// A mission's objects.xml: the layout built into the world, with a script that drives every
// kind of thing it may name.

#include "fuzz/mission_probe.h"

namespace {

const char *const script_text = R"(
local names = {"player", "a", "b", "z", "p", ""}
local function each(f) for _, n in ipairs(names) do f(n) end end
function init()
  setup_radio("r", "R", "red") add_radio("r", "x", 1)
  start_timer("t", 1, "tick") setup_timer("t", "T")
  each(function(n) set_active(n) set_path(n, "p") set_follow(n, "a") set_target(n, "player") end)
end
function tick()
  each(function(n)
    local p = get_pos(n, 3) set_pos(n, {x = p.x + 1, y = get_height(n), z = p.z})
    set_active(n, false) set_speed(n, 30) set_align(n, "enemy") set_target_search(n, "all")
  end)
  destroy("a")
end
function h(n) start_timer("t", 0, "tick") end
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::run_mission(fuzz::bytes_of(data, size), script_text);
    return 0;
}
