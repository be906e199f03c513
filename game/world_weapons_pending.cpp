// Stand-in for the weapon creation that comes with missiles and bombs: until then a unit
// vehicle's weapon launches nothing. A weak definition, so the real one replaces it when it
// lands; delete this file then.

#include "game/world.h"

namespace game {

[[gnu::weak]] std::shared_ptr<missile> world::add_unit_missile(const char *, const fhm_mesh &,
                                                               const std::shared_ptr<net_missile> &)
{
    return {};
}

} // namespace game
