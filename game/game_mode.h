#pragma once
// The rules layer above the world: a mode makes the player's plane (and opponents), installs
// the world's ally test and kill handler, hands the player's controls over every frame, steps
// the world and brings dead planes back. The game thread owns one of each mode for its whole
// life and starts each through its concrete type. Game thread only.

#include "game/plane_controls.h"

#include <functional>
#include <memory>

namespace game {

class plane;
class world;

class game_mode {
public:
    // One frame of the running game.
    virtual void update(int dt, const plane_controls &controls) = 0;
    // The game is over: the mode lets go of its planes and callbacks.
    virtual void end() = 0;

protected:
    // Virtual so that a mode held by its own type (one mode derives from another) is
    // destroyed whole whichever type deletes it.
    virtual ~game_mode() = default;
};

// The ally test of the modes without opponents: every pair is allied.
bool always_allied(const std::shared_ptr<plane> &a, const std::shared_ptr<plane> &b);

// The countdown of dead planes, run after the world step: a plane found dead waits 2000 ms
// (its local "respawn_time"), then `respawn` brings it back.
void run_respawn_countdown(world &w, int dt, const std::function<void(const std::shared_ptr<plane> &)> &respawn);
inline constexpr int respawn_delay_ms = 2000;

} // namespace game
