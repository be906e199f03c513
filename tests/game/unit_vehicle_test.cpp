/*
 * Steps game::unit_vehicle through update(milliseconds, world) in small hand-built worlds and
 * compares the result with numbers worked out by hand. A vehicle's first update settles whether it
 * is on the ground, its starting velocity and its place behind a leader, but does not move it.
 * Tests of later behaviour therefore spend that update in settled(), then set velocity, path,
 * target or leader, and step again. Setting the velocity before the first update would be
 * pointless, since that update assigns one. Distances are in metres, speeds in m/s, and an
 * unrotated vehicle looks along +z with +x to its right.
 */
#include "game/unit.h"

#include "tests/support/expect_math.h"
#include "tests/game/world_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using test_support::place_plane;
using test_support::place_unit;
using test_support::place_vehicle;
using test_support::yaw_degrees;
using zuk_math::quat;
using zuk_math::vec3;

namespace {

// The arguments are positional and mostly plain floats, so a swapped pair still compiles. The
// order is the three speeds, the two rates of speed change, the turn speed and then the height
// band.
game::object_info vehicle_type(const char *ai, float min_speed, float cruise, float max_speed, float accel,
                               float decel, float turn_speed, float floor, float ceiling)
{
    game::object_info t;
    t.ai = ai;
    t.speed = {min_speed, cruise, max_speed, accel, decel};
    t.turn = {turn_speed, 0};
    t.height = {floor, ceiling};
    return t;
}

// Flies between 100 and 3000 m above the ground at 50 to 200 m/s, turning 45 degrees a second.
game::object_info flying_type(const char *ai = "air_to_air")
{
    return vehicle_type(ai, 50, 100, 200, 10, 20, 0.25f, 100, 3000);
}

// Drives on the ground at up to 20 m/s and may stop.
game::object_info ground_type(const char *ai = "air_to_ground")
{
    return vehicle_type(ai, 0, 10, 20, 10, 10, 1, 0, 0);
}

// Gives the unit's nose direction in world axes. Tests use it to check steering apart from
// velocity.
vec3 forward_of(const game::unit &u) { return u.get_rot().rotate(vec3::forward()); }

// Zero degrees is +z and +90 is +x, because x is passed to atan2 first. The vertical part is
// ignored, so a climbing vector keeps its heading. The divisor is the number of radians in a
// degree.
float heading_degrees(const vec3 &v) { return std::atan2(v.x, v.z) / 0.017453292f; }

// googletest builds a new fixture, and so a new world, for each TEST_F. Samples looped over inside
// one test share that world, which is why the loops clear or replace its units, and its planes
// where they place any.
struct vehicle_test : ::testing::Test {
    game::world w{nullptr, nullptr, nullptr};

    // A vehicle past its first update.
    std::shared_ptr<game::unit_vehicle> settled(const game::object_info &type, const vec3 &pos,
                                                const quat &rot = {}, int align = game::align_enemy)
    {
        // The update has to come after placing, since it reads the height above the ground and the
        // rotation. State that a test sets on the returned vehicle is then not overwritten by
        // first-update setup.
        auto v = place_vehicle(w, type, pos, rot, align);
        v->update(16, w);
        return v;
    }
};

} // namespace

// The limit between ground and air lies at 5 m: 4.9 counts as ground, 5 as air. In the air the
// vehicle starts at its cruise speed along its nose, so a yaw of 90 degrees gives (100, 0, 0).
// With a minimum speed of 0.01 it starts at rest, even at 300 m.
TEST_F(vehicle_test, the_first_update_tells_ground_from_air_and_does_not_move)
{
    struct sample {
        float height;  // above the ground
        float min_speed;
        bool ground;
        vec3 velocity;
    };
    const float ground_level = 200;
    // A raised ground shows that height is measured from the terrain: at ground level the
    // vehicle's own y is already 200.
    test_support::raise_ground(w, ground_level);
    for (const sample s : {sample{0, 50, true, {}}, sample{4.9f, 50, true, {}}, sample{5, 50, false, {100, 0, 0}},
                           sample{300, 50, false, {100, 0, 0}}, sample{300, 0.01f, false, {}}}) {
        SCOPED_TRACE(testing::Message() << s.height << " " << s.min_speed);
        auto type = flying_type();
        type.speed.min = s.min_speed;
        auto v = std::make_shared<game::unit_vehicle>(type);
        // A non-zero offset makes the difference visible: it is kept on the ground and its y is
        // cleared in the air.
        v->model_offset = vec3{0, 2, 0};
        test_support::give_pose(*v, vec3{10, ground_level + s.height, 20}, yaw_degrees(90));
        v->hp = 100;
        // Assigning the list also drops the vehicle of the previous sample.
        w.units = {v};
        const vec3 drawn = v->render->model.position;

        // A full second would carry a flyer 100 m at cruise speed, so a first update that moved
        // the model could not go unnoticed.
        v->update(1000, w);
        EXPECT_FALSE(v->first_update);
        EXPECT_EQ(v->ground, s.ground);
        test_support::expect_near(v->velocity, s.velocity, 1e-3f, "velocity");
        EXPECT_EQ(v->model_offset.y, s.ground ? 2.0f : 0.0f);
        EXPECT_EQ(v->render->model.position, drawn);
    }
}

// A follower close to its leader keeps its present place as its formation offset, turned into the
// leader's frame. With the leader looking along +x, world +z is its left, so (0, 5, 30) becomes
// (-30, 5, 0). At 100 m or more the samples expect the default place, 15 m straight behind.
TEST_F(vehicle_test, the_first_update_keeps_a_follower_near_its_leader_in_place)
{
    struct sample {
        vec3 from_leader;  // in world axes; the leader looks along +x
        vec3 offset;       // in the leader's frame
    };
    for (const sample s : {sample{{10, 0, 0}, {0, 0, 10}}, sample{{0, 5, 30}, {-30, 5, 0}},
                           sample{{100, 0, 0}, {0, 0, -15}}, sample{{0, 0, 250}, {0, 0, -15}}}) {
        SCOPED_TRACE(testing::Message() << s.from_leader.x << " " << s.from_leader.z);
        w.units.clear();
        auto leader = place_vehicle(w, flying_type(), vec3{0, 1000, 0}, yaw_degrees(90));
        auto v = place_vehicle(w, flying_type(), leader->get_pos() + s.from_leader);
        // The leader must be set before the first update, because that is when the offset is
        // chosen.
        v->set_follow(leader);
        v->update(16, w);
        test_support::expect_near(v->formation_offset, s.offset, 1e-3f, "offset");
    }
}

// The ai string must match exactly: a trailing space or upper case leaves the vehicle without a
// kind, and it picks nothing. The search radius excludes its edge, so 9999 m is picked and 10000 m
// is not. On equal distances the earlier candidate wins. search_player passes over an opposing
// unit at 500 m for a plane at 3000 m.
TEST_F(vehicle_test, a_vehicle_picks_the_nearest_enemy_its_kind_and_search_allow)
{
    struct candidate {
        bool plane;
        int align;  // of a unit
        float dist;
    };
    struct sample {
        const char *name;
        const char *ai;
        int search;
        int align;
        std::vector<candidate> candidates;
        int picked;  // index into the candidates, -1 for none
    };
    const int enemy = game::align_enemy, ally = game::align_ally;
    const std::vector<sample> samples = {
        {"plane", "air_to_air", game::search_all, enemy, {{true, 0, 1000}}, 0},
        {"no kind", "air_to_air ", game::search_all, enemy, {{true, 0, 1000}}, -1},
        {"no kind in upper case", "AIR_TO_AIR", game::search_all, enemy, {{true, 0, 1000}}, -1},
        {"search none", "air_multirole", game::search_none, enemy, {{true, 0, 1000}, {false, ally, 500}}, -1},
        {"ally never picks a plane", "air_to_air", game::search_all, ally, {{true, 0, 1000}}, -1},
        {"neutral never picks a plane", "air_to_air", game::search_all, game::align_neutral, {{true, 0, 1000}}, -1},
        {"opposing unit", "air_to_ground", game::search_all, enemy, {{false, ally, 1000}}, 0},
        {"same side", "air_to_ground", game::search_all, enemy,
         {{false, enemy, 1000}, {false, game::align_target, 900}}, -1},
        {"player only", "air_multirole", game::search_player, enemy, {{false, ally, 500}, {true, 0, 3000}}, 1},
        {"air only", "air_to_air", game::search_all, enemy, {{false, ally, 500}}, -1},
        {"ground only", "air_to_ground", game::search_all, enemy, {{true, 0, 500}, {false, ally, 800}}, 1},
        {"just inside the radius", "air_to_air", game::search_all, enemy, {{true, 0, 9999}}, 0},
        {"at the radius", "air_to_air", game::search_all, enemy, {{true, 0, 10000}}, -1},
        {"nearest", "air_multirole", game::search_all, enemy, {{true, 0, 3000}, {false, ally, 2000}, {true, 0, 2500}}, 1},
        {"first of a tie", "air_to_air", game::search_all, enemy, {{true, 0, 2000}, {true, 0, 2000}}, 0},
    };
    for (const sample &s : samples) {
        SCOPED_TRACE(s.name);
        w.planes.clear();
        w.units.clear();
        // The vehicle is settled before the candidates exist, so the choice checked below comes
        // from the one update that follows them.
        auto v = settled(flying_type(s.ai), vec3{0, 1000, 0}, {}, s.align);
        v->set_target_search(s.search);
        std::vector<std::shared_ptr<game::object>> objects;
        for (size_t i = 0; i < s.candidates.size(); ++i) {
            const auto &c = s.candidates[i];
            // Spread around the vehicle along the axes, so that only the distance matters.
            const vec3 directions[] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
            // The first candidate lies straight ahead. Distance has to be measured before the
            // vehicle moves: a 16 ms step at 100 m/s covers 1.6 m and would bring the one at 10000
            // m inside the radius.
            const vec3 at = v->get_pos() + directions[i % 4] * c.dist;
            if (c.plane)
                objects.push_back(place_plane(w, at));
            else
                objects.push_back(place_unit(w, at, c.align));
        }
        v->update(16, w);
        // The conditional keeps a picked value of -1 from being used as an index and compares with
        // an empty pointer instead.
        EXPECT_EQ(v->target.lock(), s.picked < 0 ? nullptr : objects[s.picked]);
    }
}

// Dropping and searching take separate frames: the update that sees the dead target leaves the
// vehicle with none, and the following one picks the plane at 2000 m.
TEST_F(vehicle_test, a_dead_target_is_dropped_and_a_new_one_found_next_frame)
{
    auto v = settled(flying_type(), vec3{0, 1000, 0});
    auto first = place_plane(w, vec3{0, 1000, 1000});
    auto second = place_plane(w, vec3{0, 1000, 2000});
    v->update(16, w);
    ASSERT_EQ(v->target.lock(), first);
    // The local pointer keeps the plane alive, so the empty target afterwards is due to its hit
    // points and not to an expired weak reference.
    first->hp = 0;
    v->update(16, w);
    EXPECT_EQ(v->target.lock(), nullptr);
    v->update(16, w);
    EXPECT_EQ(v->target.lock(), second);
}

// A weapon whose countdown is above zero loses the frame time; otherwise it may fire and is set
// back to the full 250 ms. The overshoot is not carried over: 50 becomes -50, and the next shot
// sets 250, so with 100 ms frames shots are 400 ms apart. The lock range is inclusive, 3000 m
// firing and 3001 m not. The countdown goes on while the target is out of range.
TEST_F(vehicle_test, weapons_count_down_and_fire_at_targets_in_range)
{
    struct frame {
        float target_dist;  // to the chase point behind the target
        int reload_after;
    };
    struct sample {
        const char *name;
        const char *ai;  // a vehicle without a kind still fires at a given target
        int hp;
        std::vector<frame> frames;  // 100 ms each
    };
    const std::vector<sample> samples = {
        {"in range", "air_to_air", 100, {{2000, 250}, {2000, 150}, {2000, 50}, {2000, -50}, {2000, 250}}},
        {"at the lock range", "none", 100, {{3000, 250}}},
        {"out of range keeps the countdown", "none", 100, {{3001, 0}, {5000, 0}, {2000, 250}, {5000, 150}}},
        {"dead", "air_to_air", 0, {{2000, 0}}},
    };
    for (const sample &s : samples) {
        SCOPED_TRACE(s.name);
        w.planes.clear();
        w.units.clear();
        // A ground vehicle that stands still, so the distances stay as set.
        auto type = ground_type(s.ai);
        type.speed = {0, 0, 0, 0, 0};
        auto v = settled(type, vec3{0, 0, 0});
        game::unit_weapon weapon;
        weapon.info.id = "AAM";
        weapon.info.lock_range = 3000;
        weapon.info.reload = 250;
        v->weapons = {weapon};
        // Hit points are set after the first update, so the dead sample differs from the others
        // only in the frames being checked.
        v->hp = s.hp;
        auto target = place_plane(w, vec3{});
        v->set_target(target);
        for (size_t i = 0; i < s.frames.size(); ++i) {
            SCOPED_TRACE(i);
            // The target looks along +z: its chase point lies 20 m behind it.
            target->phys->pos = vec3{0, 0, s.frames[i].target_dist + 20};
            v->update(100, w);
            EXPECT_EQ(v->weapons[0].reload, s.frames[i].reload_after);
        }
    }
}

// The test records the front of the path each time it changes, which gives the order in which way
// points are taken up.
TEST_F(vehicle_test, a_looping_path_repeats_and_an_open_one_ends_in_a_stop)
{
    const std::vector<vec3> points = {{0, 0, 100}, {100, 0, 100}, {100, 0, 0}};
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        w.units.clear();
        auto v = settled(ground_type(), vec3{0, 0, 0});
        v->set_path(points, loop);
        std::vector<vec3> visited;
        // 3000 frames of 16 ms are 48 s. At the top speed of 20 m/s that allows 960 m, against
        // about 641 m of straight legs through the first six points, after which the seventh entry
        // appears.
        for (int frame = 0; frame < 3000; ++frame) {
            // (-1, -1, -1) stands for an empty path and equals none of the way points, so the end
            // of an open path shows up as one more entry.
            const vec3 next = v->path.empty() ? vec3{-1, -1, -1} : v->path.front();
            if (visited.empty() || !(visited.back() == next))
                visited.push_back(next);
            v->update(16, w);
            ASSERT_FALSE(std::isnan(v->get_pos().x));
            EXPECT_EQ(v->get_pos().y, 0.0f);  // the ground band holds it on the ground
        }
        if (loop) {
            // Seven entries are two whole laps and the first point again, so the wrap from last to
            // first is seen twice. The ASSERT also guards the indexing below.
            ASSERT_GE(visited.size(), 7u);
            for (size_t i = 0; i < 7; ++i) {
                EXPECT_EQ(visited[i], points[i % 3]) << i;
            }
        } else {
            EXPECT_EQ(visited, (std::vector<vec3>{points[0], points[1], points[2], {-1, -1, -1}}));
            EXPECT_EQ(v->velocity.length(), 0.0f);  // braked to a stop
        }
    }
}

// With a minimum speed of 50 the flyer cannot brake to a stop as the ground vehicle does. Once the
// path is empty it keeps its velocity unchanged and moves by velocity times 0.1 s.
TEST_F(vehicle_test, a_flyer_that_may_not_stop_flies_on_past_the_end_of_its_path)
{
    auto v = settled(flying_type(), vec3{0, 1000, 0});
    // The point is 5 m ahead and a 100 ms step at 100 m/s covers 10 m, so one update is enough to
    // use up the path.
    v->set_path({vec3{0, 1000, 5}}, false);
    v->update(100, w);
    ASSERT_TRUE(v->path.empty());
    const vec3 velocity = v->velocity;
    const vec3 before = v->get_pos();
    v->update(100, w);
    EXPECT_EQ(v->velocity, velocity);
    test_support::expect_near(v->get_pos(), before + velocity * 0.1f, 1e-3f, "position");
}

// Way points are aimed at from the position before the step: 200 m right and 2000 m ahead gives
// atan(0.1), or 5.7106 degrees. Measured from 100 m further on, it would be about 6.0. Points at a
// right angle show the cap, as only 45 of the 90 degrees are turned in the second.
TEST_F(vehicle_test, steering_turns_toward_the_destination_within_the_turn_speed)
{
    struct sample {
        const char *name;
        vec3 to;              // way point relative to the vehicle, which looks along +z
        float heading;        // degrees after one second; positive to the right (+x)
        float climb_sign;     // of the forward vector's vertical part afterwards
    };
    // A turn speed of 0.25 turns by at most 45 degrees per second.
    for (const sample s : {sample{"right", {2000, 0, 0}, 45, 0}, sample{"left", {-2000, 0, 0}, -45, 0},
                           sample{"ahead", {0, 0, 2000}, 0, 0}, sample{"slightly right", {200, 0, 2000}, 5.7106f, 0},
                           sample{"above", {0, 2000, 2000}, 0, 1}, sample{"below", {0, -1000, 2000}, 0, -1}}) {
        SCOPED_TRACE(s.name);
        w.units.clear();
        auto v = settled(flying_type(), vec3{0, 1000, 0});
        v->set_path({v->get_pos() + s.to}, false);
        v->update(1000, w);
        const vec3 fwd = forward_of(*v);
        EXPECT_NEAR(heading_degrees(fwd), s.heading, 0.01f);
        if (s.climb_sign == 0) {
            EXPECT_NEAR(fwd.y, 0.0f, 1e-5f);
        } else {
            EXPECT_GT(fwd.y * s.climb_sign, 0.1f);
        }
        // The velocity follows the nose.
        test_support::expect_near(v->velocity.normalized(), fwd, 1e-5f, "velocity");
    }
}

// The band is applied within a single step, however far outside the vehicle starts: 5000 m drops
// to 3000 and 50 m rises to 100. At either edge a way point beyond it does not tilt the nose.
// Heights count from the ground, so the expected y is 200 more.
TEST_F(vehicle_test, the_height_band_holds_the_flyer_between_floor_and_ceiling)
{
    struct sample {
        const char *name;
        float height;    // above the ground
        vec3 to;         // way point relative to the vehicle
        // Not read when pitch_held is false; the last sample leaves it at 0.
        float after;     // height above the ground after the step
        bool pitch_held; // the nose stays level
    };
    const float ground_level = 200;
    test_support::raise_ground(w, ground_level);
    for (const sample s : {sample{"above the ceiling", 5000, {0, 0, 3000}, 3000, true},
                           sample{"below the floor", 50, {0, 0, 3000}, 100, true},
                           sample{"on the floor, asked to dive", 100, {0, -1000, 1000}, 100, true},
                           sample{"at the ceiling, asked to climb", 3000, {0, 1000, 1000}, 3000, true},
                           sample{"inside, asked to dive", 1000, {0, -1000, 1000}, 0, false}}) {
        SCOPED_TRACE(s.name);
        w.units.clear();
        auto v = settled(flying_type(), vec3{0, ground_level + s.height, 0});
        v->set_path({v->get_pos() + s.to}, false);
        v->update(100, w);
        if (s.pitch_held) {
            EXPECT_NEAR(forward_of(*v).y, 0.0f, 1e-5f);
            EXPECT_NEAR(v->get_pos().y, ground_level + s.after, 1e-3f);
        } else {
            EXPECT_LT(forward_of(*v).y, -0.01f);
        }
    }
}

// One second changes the speed by at most 10 up or 20 down, and the result stops at the limit: 100
// becomes 105, not 110, under a limit of 105. The type's own range outranks speed_limit, so 9000
// still gives 200 and 10 still gives 50.
TEST_F(vehicle_test, speed_changes_within_acceleration_deceleration_and_limits)
{
    struct sample {
        const char *name;
        float speed;        // m/s along the nose before the step
        float speed_limit;  // m/s
        float after;
    };
    // Acceleration 10 and deceleration 20 per second, speeds 50 to 200, one second's step.
    for (const sample s : {sample{"accelerates", 100, 9000, 110}, sample{"up to the limit", 100, 105, 105},
                           sample{"at the maximum", 200, 9000, 200}, sample{"slows to a limit", 150, 100, 130},
                           sample{"never below the minimum", 50, 10, 50}}) {
        SCOPED_TRACE(s.name);
        w.units.clear();
        auto v = settled(flying_type(), vec3{0, 1000, 0});
        v->velocity = vec3{0, 0, s.speed};
        v->speed_limit = s.speed_limit;
        // A point 100 km straight ahead keeps turning and arrival out of the measurement.
        v->set_path({vec3{0, 1000, 100000}}, false);
        v->update(1000, w);
        EXPECT_NEAR(v->velocity.length(), s.after, 1e-3f);
    }
}

// Path and target are both set so that steering and target handling run with no time passing. A
// NaN from dividing by the zero step would fail the speed check, since EXPECT_NEAR does not accept
// NaN.
TEST_F(vehicle_test, a_step_of_zero_leaves_the_vehicle_in_place)
{
    auto v = settled(flying_type(), vec3{0, 1000, 0});
    v->velocity = vec3{0, 0, 120};
    v->set_path({vec3{500, 1200, 800}}, true);
    auto target = place_plane(w, vec3{0, 1000, 3000});
    v->set_target(target);
    const vec3 before = v->get_pos();
    v->update(0, w);
    EXPECT_EQ(v->get_pos(), before);
    EXPECT_NEAR(v->velocity.length(), 120.0f, 1e-3f);
    EXPECT_EQ(v->path.size(), 1u);
}

// The vehicle still has its cruise velocity from the first update and a way point to its right.
// Alive, it would move about 10 m and turn up to 4.5 degrees in this step, so both checks would
// notice.
TEST_F(vehicle_test, a_dead_vehicle_neither_moves_nor_turns)
{
    auto v = settled(flying_type(), vec3{0, 1000, 0});
    v->set_path({vec3{1000, 1000, 0}}, false);
    v->hp = 0;
    const vec3 before = v->get_pos();
    v->update(100, w);
    EXPECT_EQ(v->get_pos(), before);
    EXPECT_EQ(v->get_rot(), quat());
}

// Unlike way points, the chase point is aimed at from where the vehicle will be after the step.
// For a yaw of -90 the point is (40, 1000, 200), seen from z = 100, which gives atan(40 / 100), or
// 21.80 degrees.
TEST_F(vehicle_test, a_free_vehicle_chases_the_point_behind_its_target)
{
    struct sample {
        float target_yaw;  // degrees
        float heading;     // of the vehicle after one second
    };
    // The vehicle at the origin looks along +z at 100 m/s and will be at z = 100; the target
    // sits at (20, 1000, 200), so the point 20 m behind it is dead ahead when it looks along
    // +x and 40 m to the right when it looks along -x.
    for (const sample s : {sample{90, 0}, sample{-90, 21.801409f}}) {
        SCOPED_TRACE(s.target_yaw);
        w.planes.clear();
        w.units.clear();
        auto v = settled(flying_type(), vec3{0, 1000, 0});
        // A turn speed of 1 allows 180 degrees in the second, so the heading shows the aim itself
        // and not the turn limit.
        v->type.turn.speed = 1;
        auto target = place_plane(w, vec3{20, 1000, 200}, yaw_degrees(s.target_yaw));
        v->set_target(target);
        v->update(1000, w);
        EXPECT_NEAR(heading_degrees(forward_of(*v)), s.heading, 1e-3f);
    }

    // A vehicle on a path keeps to its path.
    w.units.clear();
    auto on_path = settled(flying_type(), vec3{0, 1000, 0});
    on_path->set_path({vec3{0, 1000, 5000}}, false);
    // The target lies well to the left, so any pull towards it would turn the nose away from +z.
    on_path->set_target(place_plane(w, vec3{-1000, 1000, 2000}));
    on_path->update(100, w);
    EXPECT_NEAR(forward_of(*on_path).z, 1.0f, 1e-6f);
}

TEST_F(vehicle_test, a_follower_turns_to_its_place_with_the_leaders_roll)
{
    auto type = flying_type();
    // The expected heading is about 48.5 degrees, which the usual turn speed of 0.25 would cut off
    // at 45.
    type.turn.speed = 1;
    auto leader = settled(type, vec3{1000, 1000, 1000});
    // The roll is written straight into the model, and the leader is not updated again, so it
    // stays at 0.3 radians. The default place lies on the roll axis and is not shifted by it.
    leader->render->model.rotation = quat::from_axis_angle(vec3::forward(), 0.3f);
    auto v = place_vehicle(w, type, vec3{0, 1000, 0});  // too far away: the default place
    v->set_follow(leader);
    v->update(16, w);
    ASSERT_EQ(v->formation_offset, (vec3{0, 0, -15}));
    v->update(1000, w);
    // Its place is (1000, 1000, 985); it will be at (0, 1000, 100).
    const vec3 fwd = forward_of(*v);
    EXPECT_NEAR(heading_degrees(fwd), std::atan2(1000.0f, 885.0f) / 0.017453292f, 1e-3f);
    EXPECT_NEAR(v->get_rot().get_euler().z, 0.3f, 1e-4f);
}

// At 200 m/s, 100 faster than the leader, the follower needs 5 s to lose the difference at 20 per
// second and would close 250 m meanwhile. Only 50 m remain, so it brakes by 20 * 0.1 to 198. At
// the leader's speed it gains 10 * 0.1 instead. Without deceleration it stays at 200, which is
// also its maximum.
TEST_F(vehicle_test, a_follower_slows_to_its_leaders_speed_in_time)
{
    struct sample {
        float speed;  // m/s, the leader's is 100
        float decel;
        float after;
    };
    // 50 m short of its place after the 100 ms step; acceleration 10.
    for (const sample s : {sample{200, 20, 198}, sample{200, 0, 200}, sample{100, 20, 101}}) {
        SCOPED_TRACE(testing::Message() << s.speed << " " << s.decel);
        w.units.clear();
        auto leader = settled(flying_type(), vec3{0, 1000, 1000});
        ASSERT_EQ(leader->get_vel(), (vec3{0, 0, 100}));
        auto type = flying_type();
        type.speed.decel = s.decel;
        // The distance flown in the step is subtracted in advance: at 200 m/s the start is z =
        // 915, the step covers 20 m, and the place at z = 985 is then 50 m away.
        auto v = settled(type, vec3{0, 1000, 985 - 50 - s.speed * 0.1f});
        v->set_follow(leader);
        // The first update has already passed without a leader, so the place is set by hand.
        v->formation_offset = vec3{0, 0, -15};
        v->velocity = vec3{0, 0, s.speed};
        v->update(100, w);
        EXPECT_NEAR(v->velocity.length(), s.after, 1e-3f);
        EXPECT_NEAR(forward_of(*v).z, 1.0f, 1e-6f);
    }
}
