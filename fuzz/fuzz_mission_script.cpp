// A mission's script.lua: loaded and run over a fixed layout, its "init", timers, zones and
// kill handlers called as the mission calls them, with the mission functions it may call.

#include "fuzz/mission_probe.h"

namespace {

const char *const objects = R"(<mission location="">
  <player x="0" y="1000" z="0" on_destroy="down"/>
  <path name="p" loop="1"><point x="1"/><point x="2"/></path>
  <path name="q"><point x="3"/></path>
  <path name="e"/>
  <object id="tank" name="a" active="1"><attribute align="enemy" on_init="h" on_destroy="h" path="p"/></object>
  <object id="hangar" name="a"><attribute on_init="h" target="player"/></object>
  <object id="tower" name="b" active="1"/>
  <zone name="z" active="1" radius="100"><attribute on_enter="h" on_leave="h" display="cylinder"/></zone>
  <zone name="y" radius="50"><attribute on_enter="h" display="point"/></zone>
</mission>
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::run_mission(objects, fuzz::bytes_of(data, size));
    return 0;
}
