#include "game/object.h"

namespace game {

zuk_math::vec3 object::get_pos() const { return {}; }
zuk_math::vec3 object::get_vel() const { return {}; }
zuk_math::quat object::get_rot() const { return {}; }
std::wstring object::get_player_name() const { return {}; }
std::wstring object::get_name() const { return {}; }
bool object::is_target() const { return false; }
bool object::is_targetable(bool, bool) const { return false; }
bool object::is_ally(const std::shared_ptr<object> &, world &) const { return false; }
void object::take_damage(int damage, world &, bool) { hp = reduce_hp(hp, damage); }
float object::get_hit_radius() const { return 0; }

int32_t reduce_hp(int32_t hp, int damage)
{
    // A damage below 1 (a scaled-away or negative one from a peer) must not heal.
    if (damage < 1)
        return hp;
    return damage < hp ? hp - damage : 0;
}

} // namespace game
