// Computer pilots and the two deathmatch modes over the synthetic location: steering signs,
// target choice, the spawn ring and rows, the ranking, the kill rules, team balancing, and
// whole headless matches with their invariants checked every frame.

#include "game/deathmatch.h"
#include "platform/random.h"
#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace world_test {

namespace {

// Gives every test one mode of each kind on the same served world. The modes are built with a null
// world because the world exists only after the base SetUp, and they are ended before the base
// TearDown releases it.
class deathmatch_test : public served_world {
protected:
    void SetUp() override
    {
        served_world::SetUp();
        dm.world = world.get();
        tdm.world = world.get();
    }
    void TearDown() override
    {
        dm.end();
        tdm.end();
        served_world::TearDown();
    }

    // Only the plane is filled in; the rest starts empty or zero, so what a test reads later was
    // set by the bot's own methods.
    game::deathmatch::bot bot_for(const std::shared_ptr<game::plane> &p) { return {p, {}, 0}; }

    game::deathmatch dm{nullptr};
    game::team_deathmatch tdm{nullptr};
};

TEST_F(deathmatch_test, bot_steering_signs)
{
    struct scenario {
        const char *name;
        zuk_math::vec3 target;  // from the bot, which flies level along +z
        float pitch;
        float yaw;              // the bot's yaw before was 0.5
    };
    // The expected signs: pitch -1 raises the nose and 1 lowers it, yaw 1 turns towards -x and -1
    // towards +x. When no turn is needed yaw keeps its old 0.5 and is not zeroed. The last row is
    // off by 5 in 1000, about 0.005 of the distance on each axis, and must cause no reaction.
    const scenario scenarios[] = {
        {"dead ahead", {0, 0, 1000}, 0, 0.5f},
        {"above", {0, 500, 1000}, -1, 0.5f},
        {"below", {0, -500, 1000}, 1, 0.5f},
        {"to the right (+x)", {500, 0, 1000}, 0, -1},
        {"to the left (-x)", {-500, 0, 1000}, 0, 1},
        {"above and left", {-500, 500, 1000}, -1, 1},
        {"just inside the dead band", {5, 5, 1000}, 0, 0.5f},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        const auto p = bare_plane({0, 3000, 0});
        p->phys->vel = {0, 0, 0};
        p->controls.yaw = 0.5f;
        auto b = bot_for(p);
        b.fly_to(zuk_math::vec3{0, 3000, 0} + s.target, 16);
        EXPECT_FLOAT_EQ(p->controls.pitch, s.pitch);
        EXPECT_FLOAT_EQ(p->controls.yaw, s.yaw);
    }
    // Nose already 0.6 up: no more pull.
    world->planes.clear();
    const auto p = bare_plane({0, 3000, 0});
    // Turning by -0.7 about x lifts the nose, whose y becomes sin 0.7, about 0.644, just over the
    // 0.6 limit.
    p->phys->rot = zuk_math::quat::from_axis_angle({1, 0, 0}, -0.7f);
    ASSERT_GT(p->phys->rot.rotate({0, 0, 1}).y, 0.6f);
    auto b = bot_for(p);
    // The target lies 45 degrees up and the nose points only about 40 degrees up, so there would
    // still be a reason to pull without the limit.
    b.fly_to({0, 4000, 1000}, 16);
    EXPECT_FLOAT_EQ(p->controls.pitch, 0);
}

TEST_F(deathmatch_test, bot_target_choice_and_flight_rules)
{
    const auto p = bare_plane({0, 3000, 0});
    p->phys->vel = {0, 0, 100};
    const auto near_behind = bare_plane({0, 3000, -100});
    const auto far_ahead = bare_plane({0, 3000, 900});
    const auto near_ahead = bare_plane({0, 3000, 500});
    near_ahead->phys->vel = {0, 0, -100};  // coming head on: attacked, not tailed
    auto b = bot_for(p);

    // An entry holds the plane, a lock mark, the distance, and -1 for behind or 1 for ahead. The
    // plane behind is nearest at 100, yet the one ahead at 500 wins: distance only decides among
    // planes on the same side.
    p->targets = {{near_behind, 0, 100, -1}, {near_ahead, 0, 500, 1}, {far_ahead, 0, 900, 1}};
    b.update_target();
    EXPECT_EQ(b.target.lock(), near_ahead);
    EXPECT_EQ(b.state, 1);

    // Only candidates behind: the nearest of them.
    p->targets = {{near_behind, 0, 100, -1}};
    b.update_target();
    EXPECT_EQ(b.target.lock(), near_behind);
    EXPECT_EQ(b.state, 1);

    // Flying the same way ahead: tailing.
    far_ahead->phys->vel = {0, 0, 50};
    p->targets = {{far_ahead, 0, 900, 1}};
    b.update_target();
    // Both velocities point along +z, 50 against the bot's 100, which makes this state 2; the
    // head-on plane above gave state 1.
    EXPECT_EQ(b.state, 2);

    // A locked entry is taken at once, wherever it is.
    p->targets = {{near_ahead, 0, 500, 1}, {near_behind, 1, 100, -1}};
    b.update_target();
    // The locked entry stands second in the list and lies behind, so a lock has to outrank both
    // the list order and the preference for planes ahead.
    EXPECT_EQ(b.target.lock(), near_behind);

    // A dead entry is skipped.
    near_ahead->hp = 0;
    p->targets = {{near_ahead, 0, 500, 1}};
    b.update_target();
    // The test itself still holds near_behind, so the weak pointer can only be expired because
    // update_target cleared the earlier choice.
    EXPECT_TRUE(b.target.expired());

    struct flight {
        const char *name;
        zuk_math::vec3 pos;
        zuk_math::vec3 vel;
        bool locked;
        float pitch, yaw, throttle, brake;
        bool gun;
    };
    // The synthetic ground is far below 3000 m; 100 m is within the safety height.
    const flight flights[] = {
        {"no target, in the box", {0, 3000, 0}, {0, 0, 100}, false, 0.25f, 0.25f, 0.25f, 0, false},
        {"no target, past the box", {4097, 3000, 0}, {0, 0, 100}, false, 0, 1, 1, 0, false},
        {"no target, past the box on z", {0, 3000, -4097}, {0, 0, 100}, false, 0, 1, 1, 0, false},
        {"diving low at 800 km/h", {0, 100, 0}, {0, -50, 800 / 3.6f}, false, -1, 0.25f, 0.25f, 1, false},
        {"diving low at 600 km/h", {0, 100, 0}, {0, -50, 600 / 3.6f}, false, -1, 0.25f, 0.25f, 0, false},
        {"locked", {0, 3000, 0}, {0, 0, 100}, true, 0, 0.25f, 0.25f, 0, true},
    };
    for (const flight &f : flights) {
        SCOPED_TRACE(f.name);
        p->phys->pos = f.pos;
        p->phys->vel = f.vel;
        // The nose follows the velocity for the dives.
        p->phys->rot = zuk_math::quat({0, 0, 1}, f.vel.normalized());
        p->controls = {};
        // 0.25 marks a control as untouched: a row that expects 0.25 says that update must not
        // write that control. The brake starts at 0 from the reset above.
        p->controls.pitch = p->controls.yaw = p->controls.throttle = 0.25f;
        p->targets.clear();
        const auto enemy = f.locked ? bare_plane(f.pos + zuk_math::vec3{0, 0, 300}) : nullptr;
        if (enemy) {
            // Equal velocities leave no relative motion, and the enemy is dead ahead, so pitch is
            // written as 0 while yaw stays untouched.
            enemy->phys->vel = f.vel;
            p->targets = {{enemy, 1, 300, 1}};
        }
        b.update(*world, 16);
        EXPECT_FLOAT_EQ(p->controls.pitch, f.pitch);
        EXPECT_FLOAT_EQ(p->controls.yaw, f.yaw);
        EXPECT_FLOAT_EQ(p->controls.throttle, f.throttle);
        EXPECT_FLOAT_EQ(p->controls.brake, f.brake);
        EXPECT_EQ(p->controls.mgun, f.gun);
        EXPECT_EQ(p->controls.missile, f.gun);
        if (f.locked) {
            // A new press every second frame.
            b.update(*world, 16);
            // The gun stays held while the missile button is released again, because a launch
            // needs a fresh press.
            EXPECT_FALSE(p->controls.missile);
            EXPECT_TRUE(p->controls.mgun);
        }
    }
}

TEST_F(deathmatch_test, spawn_ring_in_turn_across_matches)
{
    // The player and 11 bots make 12 planes for 8 points, so the ring has to wrap within one
    // match.
    dm.start("kstr", 0, "msks", 11);
    ASSERT_EQ(dm.planes.size(), 12u);
    ASSERT_EQ(dm.bots.size(), 11u);
    ASSERT_EQ(dm.spawn_points.size(), 8u);
    const float ground0 = world->get_height(0, -4048, true);
    // Points 0, 2 and 4 lie at -z, -x and +z, a quarter turn apart at radius 4048. Coordinates
    // that should be 0 get an absolute tolerance, because rounding in the sine leaves a small
    // remainder that a relative comparison with 0 would reject.
    EXPECT_NEAR(dm.spawn_points[0].pos.x, 0, 1e-3);
    EXPECT_FLOAT_EQ(dm.spawn_points[0].pos.y, ground0 + 400);
    EXPECT_FLOAT_EQ(dm.spawn_points[0].pos.z, -4048);
    EXPECT_NEAR(dm.spawn_points[2].pos.x, -4048, 1e-3);
    EXPECT_NEAR(dm.spawn_points[4].pos.z, 4048, 1e-3);
    // Every point faces the centre.
    for (const auto &point : dm.spawn_points) {
        // The height is left out, so the dot product reaches 1 only when the nose is level as well
        // as turned to the centre.
        const zuk_math::vec3 to_centre = zuk_math::vec3{-point.pos.x, 0, -point.pos.z}.normalized();
        EXPECT_NEAR(zuk_math::dot(point.rot.rotate({0, 0, 1}), to_centre), 1, 1e-4);
    }
    // The sequence begins at point 1; the eighth plane wraps to point 0, and the last four share
    // points 1 to 4 with the first four.
    const int expected[] = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4};
    for (size_t i = 0; i < dm.planes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &point = dm.spawn_points[static_cast<size_t>(expected[i])];
        EXPECT_FLOAT_EQ(dm.planes[i]->get_pos().x, point.pos.x);
        EXPECT_FLOAT_EQ(dm.planes[i]->get_pos().z, point.pos.z);
    }
    EXPECT_EQ(dm.planes[0], world->get_player());
    EXPECT_EQ(dm.planes[1]->player_name, L"Bot");

    // The next match continues the sequence.
    dm.end();
    dm.start("kstr", 0, "msks", 0);
    ASSERT_EQ(dm.planes.size(), 1u);
    // Twelve spawns stopped at point 4, so the next plane takes point 5. This holds only if
    // neither end nor start resets the counter.
    EXPECT_FLOAT_EQ(dm.planes[0]->get_pos().z, dm.spawn_points[5].pos.z);
}

TEST_F(deathmatch_test, ranking_rows_around_the_player)
{
    struct scenario {
        const char *name;
        std::vector<int> scores;  // the first plane is the player
        std::vector<int> places;
    };
    // The window opens one place above the player, but not before place 1, and shows up to four
    // rows. Fifth of seven gives 4 to 7; last of five would give 4 to 7 too, but is cut at 5.
    const scenario scenarios[] = {
        {"first of seven", {9, 5, 4, 3, 2, 1, 0}, {1, 2, 3, 4}},
        {"fifth of seven", {3, 9, 8, 7, 6, 1, 0}, {4, 5, 6, 7}},
        {"last of five", {-1, 9, 8, 7, 6}, {4, 5}},
        {"alone", {0}, {1}},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        std::vector<std::shared_ptr<game::plane>> keep;
        for (int score : s.scores) {
            keep.push_back(bare_plane({0, 3000, 0}));
            keep.back()->net_vars.set_int("score", score);
        }
        // No match is started here, so the ranking has to come from the planes in the world and
        // its player, not from the mode's own list.
        world->player = keep[0];
        dm.update_score();
        ASSERT_EQ(hud->scoreboard.size(), s.places.size());
        for (size_t i = 0; i < s.places.size(); ++i) {
            EXPECT_EQ(hud->scoreboard[i].value, s.places[i]);
            if (i + 1 < s.places.size()) {
                // The text begins with the score, which stoi reads back; scores may not rise from
                // one row to the next.
                EXPECT_GE(std::stoi(hud->scoreboard[i].text), std::stoi(hud->scoreboard[i + 1].text));
            }
        }
    }
}

TEST_F(deathmatch_test, kill_rules)
{
    struct scenario {
        const char *name;
        bool team;
        bool same_team;
        bool killer_is_plane;
        bool victim_is_plane;
        int killer_score, victim_score;
    };
    // A death without a killer costs the victim a point. A unit's death scores for nobody, and
    // killing a team mate changes neither score.
    const scenario scenarios[] = {
        {"deathmatch kill", false, false, true, true, 1, 0},
        {"deathmatch crash", false, false, false, true, 0, -1},
        {"deathmatch, a unit dies", false, false, true, false, 0, 0},
        {"team kill of an opponent", true, false, true, true, 1, 0},
        {"team kill of a team mate", true, true, true, true, 0, 0},
        {"team crash", true, false, false, true, 0, -1},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        world->planes.clear();
        const auto killer = bare_plane({0, 3000, 0});
        const auto victim = bare_plane({0, 3000, 100});
        killer->net_vars.set("team", "red");
        victim->net_vars.set("team", s.same_team ? "red" : "blue");
        const auto unit = world->add_unit("hangar");
        // A null killer is how a crash is reported to the rule.
        const std::shared_ptr<game::object> k = s.killer_is_plane ? std::shared_ptr<game::object>(killer) : nullptr;
        const std::shared_ptr<game::object> v = s.victim_is_plane ? std::shared_ptr<game::object>(victim) : unit;
        if (s.team)
            tdm.on_kill(k, v);
        else
            dm.on_kill(k, v);
        EXPECT_EQ(killer->net_vars.get_int("score"), s.killer_score);
        EXPECT_EQ(victim->net_vars.get_int("score"), s.victim_score);
        world->units.clear();
    }
}

TEST_F(deathmatch_test, team_rows_and_balancing)
{
    tdm.start("kstr", 0, "msks", 7);
    ASSERT_EQ(tdm.planes.size(), 8u);
    // Neighbouring points are 404.75 apart, and -1012 + 4 * 404.75 = 607, so the row is not
    // centred on x = 0.
    const float xs[] = {-1012, -607.25f, -202.5f, 202.25f, 607};
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(tdm.team_spawns[t].size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(tdm.team_spawns[t][i].pos.x, xs[i]);
    }
    // Blue faces -z, red +z.
    EXPECT_NEAR(tdm.team_spawns[0][0].rot.rotate({0, 0, 1}).z, -1, 1e-5);
    EXPECT_NEAR(tdm.team_spawns[1][0].rot.rotate({0, 0, 1}).z, 1, 1e-5);
    for (size_t i = 0; i < tdm.planes.size(); ++i) {
        SCOPED_TRACE(i);
        // Teams alternate with the plane's index, so a plane's place in its team is i / 2. Planes
        // 4 and 5 both have place 2 and take point 3, at x = 202.25; point 0 stays free with four
        // planes a team.
        const bool red = i % 2 == 1;
        EXPECT_EQ(game::team_deathmatch::team_of(*tdm.planes[i]), red ? "red" : "blue");
        // Fresh counters: each team's planes take its points 1, 2, 3, 4.
        EXPECT_FLOAT_EQ(tdm.planes[i]->get_pos().x, xs[i / 2 + 1]);
        // Together with the facings above, this sets the two rows at opposite ends looking at each
        // other.
        EXPECT_FLOAT_EQ(tdm.planes[i]->get_pos().z, red ? -4048.0f : 4048.0f);
    }

    // 5 blue, 2 red -> 4 / 3: the last blue plane in world order goes red and respawns there.
    tdm.end();
    world->planes.clear();
    const char *teams[] = {"blue", "red", "blue", "blue", "red", "blue", "blue"};
    std::vector<std::shared_ptr<game::plane>> keep;
    for (const char *team : teams) {
        keep.push_back(bare_plane({0, 3000, 0}));
        keep.back()->net_vars.set("team", team);
    }
    // Shooting down the plane that will change sides makes the respawn visible: its hp must be
    // full again and it must stand in red's row.
    keep[6]->hp = 0;
    tdm.balance_teams();
    EXPECT_EQ(game::team_deathmatch::team_of(*keep[6]), "red");
    EXPECT_EQ(keep[6]->hp, keep[6]->max_hp);
    EXPECT_FLOAT_EQ(keep[6]->get_pos().z, -4048);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(game::team_deathmatch::team_of(*keep[i]), teams[i]) << i;

    // An unknown word counts as blue for the rows, but allies only its own word.
    keep[0]->net_vars.set("team", "green");
    EXPECT_FALSE(game::team_deathmatch::is_ally(keep[0], keep[2]));
    EXPECT_TRUE(game::team_deathmatch::is_ally(keep[2], keep[3]));

    // Team totals: the player's team first.
    keep[1]->net_vars.set_int("score", 3);
    keep[2]->net_vars.set_int("score", 2);
    world->player = keep[1];
    tdm.update_score();
    // The player flies for red, so red's 3 comes first although red has index 1 in team_spawns.
    // Only two planes have a score, so each total is a single plane's value.
    EXPECT_EQ(hud->team_scores[0], L"3");
    EXPECT_EQ(hud->team_scores[1], L"2");
}

// A whole match of 10 minutes of game time in 16 ms frames, with the invariants checked
// every frame.
void play_match(game::world &w, game::deathmatch &mode, bool teams)
{
    // A fixed seed makes the match repeatable, so the time printed by a failed check can be
    // reached again.
    platform::srand15(7);
    mode.start("kstr", 0, "msks", 8);
    ASSERT_EQ(w.planes.size(), 9u);
    // Kills as the world reports them, besides the mode's own rule.
    std::map<const game::plane *, int> expected_score;
    // The mode's rule is copied after start has installed it, because the next assignment replaces
    // it. The wrapper calls the copy at its end, so the mode still keeps its own scores.
    auto rule = w.on_kill_fn;
    int kills = 0;
    // This states the kill rules a second time, apart from the mode: a plane killing a plane gains
    // a point unless they are allies in team play, and a plane dying without a plane as killer
    // loses one.
    w.on_kill_fn = [&](const std::shared_ptr<game::object> &killer, const std::shared_ptr<game::object> &victim) {
        const auto v = w.find_plane(victim);
        const auto k = w.find_plane(killer);
        if (v && k && !(teams && game::team_deathmatch::is_ally(k, v)))
            ++expected_score[k.get()];
        else if (v && !k)
            --expected_score[v.get()];
        ++kills;
        rule(killer, victim);
    };
    std::map<const game::plane *, int> dead_for;
    constexpr int dt = 16;
    // 600000 ms in steps of 16 make 37500 frames.
    for (int t = 0; t < 10 * 60 * 1000; t += dt) {
        // The player's controls stay neutral, so only the bots act on purpose.
        mode.update(dt, {});
        for (const auto &p : w.planes) {
            const zuk_math::vec3 pos = p->get_pos();
            ASSERT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z)) << "at " << t;
            // A plane that has not scored yet gets an entry of 0 from the map's operator[], which
            // matches get_int on an unset score.
            ASSERT_EQ(p->net_vars.get_int("score"), expected_score[p.get()]) << "at " << t;
            if (p->hp > 0) {
                // The count restarts while the plane lives, so each death is measured on its own.
                dead_for[p.get()] = 0;
                ASSERT_GE(pos.y, w.get_height(pos.x, pos.z, false) - 1) << "at " << t;
            } else {
                dead_for[p.get()] += dt;
                // Time is only seen in whole frames, so two frames of slack are allowed on top of
                // the respawn delay.
                ASSERT_LE(dead_for[p.get()], game::respawn_delay_ms + 2 * dt) << "at " << t;
            }
        }
        if (teams) {
            int red = 0;
            for (const auto &p : w.planes)
                red += game::team_deathmatch::is_red(game::team_deathmatch::team_of(*p));
            // 2 * red - size equals red minus blue. Nine planes cannot split evenly, so the limit
            // of 1 permits just 5 to 4 either way; this must hold after every single update.
            ASSERT_LE(std::abs(2 * red - static_cast<int>(w.planes.size())), 1) << "at " << t;
        }
    }
    ASSERT_EQ(w.planes.size(), 9u);
    mode.end();
    // The wrapper refers to locals of this function, so it must not stay in the world after they
    // are gone.
    w.on_kill_fn = nullptr;
    ::testing::Test::RecordProperty("kills", kills);
}

TEST_F(deathmatch_test, ten_minute_deathmatch_with_8_bots)
{
    play_match(*world, dm, false);
}

TEST_F(deathmatch_test, ten_minute_team_deathmatch_with_8_bots)
{
    play_match(*world, tdm, true);
}

} // namespace

} // namespace world_test
