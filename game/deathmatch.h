#pragma once
// Deathmatch: every plane fights every other. The player and computer pilots start on a ring
// of eight points around the centre of the location; a kill by a plane scores +1 for the
// killer, a crash -1 for the crashed; the HUD shows the four ranking rows around the player;
// dead planes come back at the next point of the ring. Team deathmatch splits the planes into
// "blue" and "red" with a row of five points each, keeps the teams balanced and shows the two
// team totals. Game thread only.

#include "game/game_mode.h"

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <memory>
#include <string>
#include <vector>

namespace game {

class object;
class plane;
class world;

struct spawn_point {
    zuk_math::vec3 pos;
    zuk_math::quat rot;
};

class deathmatch : public game_mode {
public:
    // A computer pilot: writes its plane's controls once a frame, before the world step.
    struct bot {
        std::weak_ptr<game::plane> plane;
        std::weak_ptr<object> target;
        int32_t state = 0;  // 0 searching, 1 attacking, 2 tailing

        void update(game::world &w, int dt);
        // The target from the plane's target list: a locked one at once, else the nearest in
        // front, else the nearest behind.
        void update_target();
        // Pitch and yaw toward the point, seen from where the plane will be after `dt`.
        void fly_to(const zuk_math::vec3 &point, int dt);
    };

    explicit deathmatch(game::world *w) : world(w) {}

    void update(int dt, const plane_controls &controls) override;
    void end() override;
    // Bots fly aircraft of the roles "fighter" and "multirole"; without such an aircraft no
    // bot is made.
    virtual void start(const char *aircraft, int colour, const char *location, int bot_count);
    // The HUD's ranking rows: the player's place with the one above it, four rows at most.
    virtual void update_score();
    virtual void respawn(std::shared_ptr<game::plane> p);

    spawn_point get_respawn_point();
    void on_kill(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim);

    game::world *world;
    std::vector<spawn_point> spawn_points;
    int last_spawn = 0;
    std::vector<std::shared_ptr<game::plane>> planes;
    std::vector<bot> bots;

protected:
    // The player's plane and the bots, appended to `planes` and `bots`.
    void add_planes(const char *aircraft, int colour, int bot_count);
};

class team_deathmatch : public deathmatch {
public:
    explicit team_deathmatch(game::world *w) : deathmatch(w) {}

    void update(int dt, const plane_controls &controls) override;
    void end() override;
    void start(const char *aircraft, int colour, const char *location, int bot_count) override;
    void update_score() override;
    void respawn(std::shared_ptr<game::plane> p) override;

    // The next point of that team's row.
    spawn_point get_respawn_point(const std::string &team);
    // Same "team" word.
    static bool is_ally(const std::shared_ptr<game::plane> &a, const std::shared_ptr<game::plane> &b);
    void on_kill(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim);
    // Moves the last planes of the bigger team over until the sizes differ by one at most.
    void balance_teams();

    // The first word of the plane's "team"; empty when missing.
    static std::string team_of(const game::plane &p);
    // 1 for "red", 0 for anything else.
    static int is_red(const std::string &team);
    static const char *team_name(int index);

    std::vector<spawn_point> team_spawns[2];  // 0 blue, 1 red
    int team_last_spawn[2] = {};
    int team_scores[2] = {};
    int plane_count = 0;
};

// Kill bookkeeping shared by both modes: the plane's "score" moved by `delta`.
void add_score(game::plane &p, int delta);

} // namespace game
