#pragma once
// Free flight: the player's plane alone over a location, every pair allied, no score; a dead
// plane comes back at the start position.

#include "game/game_mode.h"

#include "engine/math/vec3.h"

#include <memory>

namespace game {

class free_flight : public game_mode {
public:
    explicit free_flight(game::world *w) : world(w) {}

    void update(int dt, const plane_controls &controls) override;
    void end() override;
    // An absent (null or empty) aircraft gives no plane; an absent location keeps the world's.
    virtual void start(const char *aircraft, int colour, const char *location);

    // A new player plane in place of the current one, keeping its position and rotation.
    void set_plane(const char *aircraft, int colour);
    void set_location(const char *location);
    // 100 m above the highest of ten terrain samples from z = 2000 to 4000 at x = -300, at
    // least 100.
    void init_start_pos();

    game::world *world;
    std::shared_ptr<game::plane> plane;
    zuk_math::vec3 start_pos;
};

} // namespace game
