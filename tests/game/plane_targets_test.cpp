/*
 * These tests drive a plane's target list one step at a time, in a world that holds just what each
 * test places. update_targets builds and orders the list from the world's planes and units. The
 * lock functions then count locks on the entries, and update_target_switch swaps the first two.
 * The first entry is the current target, so order matters as much as content. Lock tests fill the
 * list by hand and never scan the world, which lets them set distance and cosine freely. Samples
 * in a loop share one plane, so each sample must first reset the state it depends on.
 */
#include "game/plane_targets.h"

#include "tests/game/world_objects.h"

#include <gtest/gtest.h>

#include <vector>

using test_support::place_plane;
using test_support::place_unit;
using zuk_math::quat;
using zuk_math::vec3;

namespace {

struct targets_test : ::testing::Test {
    game::world w{nullptr, nullptr, nullptr};
    // Placed first, so it is w.planes[0] and w.planes.resize(1) drops every plane except this one.
    // It flies at 1000 m with its nose along +z.
    std::shared_ptr<game::plane> self = place_plane(w, vec3{0, 1000, 0});

    // The listed objects, front first.
    std::vector<game::object *> listed() const
    {
        std::vector<game::object *> out;
        // The entries hold weak pointers, so an entry whose object has died shows up here as a
        // null pointer. A stale entry therefore fails a comparison instead of being skipped.
        for (const auto &e : self->targets)
            out.push_back(e.target.lock().get());
        return out;
    }
};

// A weapon that locks within 5000 m and 30 degrees off the nose.
game::weapon_information lock_weapon(int lock_time = 0, int lock_count = 1)
{
    game::weapon_information weapon;
    weapon.lock_range = 5000;
    // The cosine of 30 degrees. A larger cosine is closer to the nose, so a target inside the cone
    // has a cosine above this value.
    weapon.lock_cos = 0.8660254f;
    weapon.lock_time = lock_time;
    weapon.lock_count = lock_count;
    weapon.target_air = true;
    return weapon;
}

} // namespace

TEST_F(targets_test, objects_up_to_12000_m_are_listed_and_farther_ones_leave)
{
    struct sample {
        float dist;
        bool listed;
    };
    // The limit is inclusive: 12000 m is still listed and 12001 m is not.
    for (const sample s : {sample{11999.0f, true}, sample{12000.0f, true}, sample{12001.0f, false},
                           sample{20000.0f, false}}) {
        SCOPED_TRACE(s.dist);
        // Removes the plane of the previous sample; otherwise a near one would still be listed
        // when a far one is tested.
        w.planes.resize(1);
        self->targets.clear();
        auto other = place_plane(w, vec3{0, 1000, s.dist});
        self->update_targets(w);
        EXPECT_EQ(self->targets.size(), s.listed ? 1u : 0u);
    }

    // A listed object that moves out of reach loses its entry.
    self->targets.clear();
    w.planes.resize(1);
    auto near = place_plane(w, vec3{0, 1000, 3000});
    auto leaving = place_plane(w, vec3{0, 1000, 2000});
    self->update_targets(w);
    ASSERT_EQ(self->targets.size(), 2u);
    // This plane was the nearer of the two and so the current target. Being first does not protect
    // an entry from the distance limit.
    leaving->phys->pos.z = 12000.5f;
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{near.get()}));
}

TEST_F(targets_test, distance_and_cosine_follow_the_nose)
{
    struct sample {
        float yaw;       // of the plane, degrees
        vec3 offset;     // of the target
        float cos;
    };
    // At yaw 0 the nose is +z, and a yaw of 90 turns it to +x. For the offset {1000, 0, 1000} the
    // length is 1414.2, so the cosine is 1000 / 1414.2 = 0.7071.
    for (const sample s : {sample{0, {0, 0, 2000}, 1.0f}, sample{0, {0, 0, -2000}, -1.0f},
                           sample{0, {2000, 0, 0}, 0.0f}, sample{90, {2000, 0, 0}, 1.0f},
                           sample{-90, {2000, 0, 0}, -1.0f}, sample{0, {1000, 0, 1000}, 0.70710677f}}) {
        SCOPED_TRACE(s.yaw);
        w.planes.resize(1);
        self->targets.clear();
        self->phys->rot = test_support::yaw_degrees(s.yaw);
        place_plane(w, self->get_pos() + s.offset);
        self->update_targets(w);
        // Even the target straight behind, at cosine -1, is listed: the angle is recorded for the
        // lock functions and does not filter the list.
        ASSERT_EQ(self->targets.size(), 1u);
        EXPECT_NEAR(self->targets[0].dist, s.offset.length(), 0.01f);
        EXPECT_NEAR(self->targets[0].cos, s.cos, 1e-5f);
    }
}

TEST_F(targets_test, the_current_target_keeps_its_place_and_the_rest_are_sorted)
{
    // Placed out of distance order, so that neither the order of placing nor its reverse gives the
    // expected list.
    auto a = place_plane(w, vec3{0, 1000, 3000});
    auto b = place_plane(w, vec3{0, 1000, 1000});
    auto c = place_plane(w, vec3{0, 1000, 2000});
    self->update_targets(w);
    // A fresh list is sorted whole.
    EXPECT_EQ(listed(), (std::vector<game::object *>{b.get(), c.get(), a.get()}));

    // b drifts away: it stays current, the others are sorted behind it.
    b->phys->pos.z = 9000;
    a->phys->pos.z = 1500;
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{b.get(), a.get(), c.get()}));
    EXPECT_FLOAT_EQ(self->targets[0].dist, 9000);

    // When the current target leaves, the next in the old order moves up unsorted, even when a
    // nearer one follows, and keeps its place afterwards.
    c->phys->pos.z = 1100;
    b->hp = 0;
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{a.get(), c.get()}));
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{a.get(), c.get()}));

    // New objects join behind the current target in distance order.
    auto d = place_plane(w, vec3{0, 1000, 1050});
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{a.get(), d.get(), c.get()}));
}

TEST_F(targets_test, stale_entries_go)
{
    auto dead = place_plane(w, vec3{0, 1000, 1000});
    auto gone = place_plane(w, vec3{0, 1000, 2000});
    auto turned = place_plane(w, vec3{0, 1000, 3000});
    auto stays = place_plane(w, vec3{0, 1000, 4000});
    self->update_targets(w);
    ASSERT_EQ(self->targets.size(), 4u);

    // Three entries become stale in three ways before a single update: no hit points left, removed
    // from the world, and turned into an ally. The fourth must survive all of it.
    dead->hp = 0;
    // Index 2, because self is at 0 and dead at 1.
    w.planes.erase(w.planes.begin() + 2);  // `gone` leaves the world
    // The test's own pointer has to go as well, or it would keep the object alive after the world
    // has dropped it.
    gone.reset();
    // Answers for the pair in either order, so the test does not depend on which plane the update
    // passes first.
    w.is_ally_fn = [&](const std::shared_ptr<game::plane> &x, const std::shared_ptr<game::plane> &y) {
        return (x == turned && y == self) || (x == self && y == turned);
    };
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{stays.get()}));
}

TEST_F(targets_test, allies_are_never_listed)
{
    // Free flight and missions call every plane an ally.
    w.is_ally_fn = [](const std::shared_ptr<game::plane> &, const std::shared_ptr<game::plane> &) { return true; };
    place_plane(w, vec3{0, 1000, 1000});
    // The units stand 1000 m below the plane, so the distances are slanted: 1414 m for the enemy
    // and 1803 m for the target. The ally at 1562 m and the neutral at 1640 m would fall between
    // them if they were listed. The function above that makes all planes allies has no say over
    // units, which go by their alignment.
    auto enemy = place_unit(w, vec3{0, 0, 1000}, game::align_enemy);
    auto target = place_unit(w, vec3{0, 0, 1500}, game::align_target);
    place_unit(w, vec3{0, 0, 1200}, game::align_ally);
    place_unit(w, vec3{0, 0, 1300}, game::align_neutral);
    self->update_targets(w);
    EXPECT_EQ(listed(), (std::vector<game::object *>{enemy.get(), target.get()}));
    EXPECT_FALSE(self->jammed);
}

// Copies of other peers' planes are flown, and fire, by their owners: they keep no list,
// while the planes flown here list them as before.
TEST_F(targets_test, only_planes_flown_here_keep_a_list)
{
    const auto enemy = place_plane(w, vec3{0, 1000, 1000});
    // Keeps the default local flag, which the last check of this test relies on to mark a copy.
    enemy->net = std::make_shared<game::net_plane>();
    self->net = std::make_shared<game::net_plane>();
    for (const bool self_local : {true, false}) {
        SCOPED_TRACE(self_local);
        self->net->local = self_local;
        // Filled in beforehand, so the pass with a copy shows that an existing list is emptied and
        // not merely left unfilled.
        self->targets.push_back({enemy, 1, 1000, 1});
        self->update_targets(w);
        EXPECT_EQ(listed(), self_local ? std::vector<game::object *>{enemy.get()} : std::vector<game::object *>{});
        self->targets.clear();
    }
    // The enemy, a copy as well, lists nothing.
    enemy->update_targets(w);
    EXPECT_TRUE(enemy->targets.empty());
}

TEST_F(targets_test, side_flags_come_from_the_selected_weapon)
{
    auto air = place_plane(w, vec3{0, 1000, 1000});
    auto ground = place_unit(w, vec3{0, 0, 1500});
    struct sample {
        bool special_selected;
        bool special_air, special_ground;
        std::vector<game::object *> listed;
    };
    // In the first row both flags of the special are off and both objects are still listed,
    // because the special is not selected. With it selected, its flags alone decide, and with
    // neither set the list is empty.
    for (const sample &s : {sample{false, false, false, {air.get(), ground.get()}},
                            sample{true, true, false, {air.get()}}, sample{true, false, true, {ground.get()}},
                            sample{true, false, false, {}}}) {
        SCOPED_TRACE(s.listed.size());
        self->targets.clear();
        self->special_selected = s.special_selected;
        self->special.target_air = s.special_air;
        self->special.target_grd = s.special_ground;
        self->update_targets(w);
        EXPECT_EQ(listed(), s.listed);
    }
}

TEST_F(targets_test, an_enemy_counter_measure_in_range_empties_the_list)
{
    struct sample {
        const char *special;
        int ecm_time;
        float dist;
        bool ally;
        bool jammed;
    };
    // The range is exclusive here: 2999 m jams and 3000 m does not. The counter-measure must also
    // be running, belong to an enemy, and have exactly the id ECM; a longer id that starts the
    // same way does not count.
    for (const sample s : {sample{"ECM", 1000, 2999, false, true}, sample{"ECM", 1000, 3000, false, false},
                           sample{"ECM", 0, 1000, false, false}, sample{"ECM", 1000, 1000, true, false},
                           sample{"ECMX", 1000, 1000, false, false}}) {
        SCOPED_TRACE(testing::Message() << s.special << " " << s.ecm_time << " " << s.dist << " " << s.ally);
        w.planes.resize(1);
        w.units.clear();
        self->targets.clear();
        // Scanned before the jammer, so listed only when there is no jamming.
        auto before = place_plane(w, vec3{0, 1000, 500});
        // Off to the side, at cosine 0, so jamming cannot depend on the jammer being ahead.
        auto jammer = place_plane(w, self->get_pos() + vec3{s.dist, 0, 0});
        jammer->special.id = s.special;
        jammer->special.range = 3000;
        jammer->ecm_time = s.ecm_time;
        place_unit(w, vec3{0, 0, 800});
        // Only the jammer can become an ally. The other plane stays an enemy, so the list has
        // something in it when the jammer is friendly. The function refers to variables of this
        // pass, so it must be set again before the next update.
        w.is_ally_fn = [&](const std::shared_ptr<game::plane> &x, const std::shared_ptr<game::plane> &y) {
            return s.ally && (x == jammer || y == jammer);
        };
        self->update_targets(w);
        EXPECT_EQ(self->jammed, s.jammed);
        EXPECT_EQ(self->targets.empty(), s.jammed);

        // The next frame without the counter-measure clears the flag again.
        jammer->ecm_time = 0;
        self->update_targets(w);
        EXPECT_FALSE(self->jammed);
        EXPECT_FALSE(self->targets.empty());
    }
}

TEST_F(targets_test, the_current_target_locks_inside_range_and_cone)
{
    const auto weapon = lock_weapon();
    struct sample {
        float dist;
        float cos;
        int locks;
    };
    // Both limits are exclusive: exactly 5000 m and exactly the cosine of the cone give no lock. A
    // target at 100 m but behind the plane gets none either.
    for (const sample s : {sample{4999, 0.9f, 1}, sample{5000, 0.9f, 0}, sample{100, 0.8660254f, 0},
                           sample{100, 0.87f, 1}, sample{100, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << s.dist << " " << s.cos);
        // Any live object will do as the target, since distance and cosine are taken from the
        // entry. The 7 locks it starts with show that the result is set to 1 or 0, not added to.
        self->targets = {game::target_entry{self, 7, s.dist, s.cos}};
        game::lock_current_target(*self, weapon);
        EXPECT_EQ(self->targets[0].locks, s.locks);
    }
    self->targets.clear();
    game::lock_current_target(*self, weapon);  // nothing to lock, nothing touched
    EXPECT_TRUE(self->targets.empty());
}

TEST_F(targets_test, a_timed_lock_needs_the_target_in_the_zone_for_longer_than_the_lock_time)
{
    struct frame {
        bool in_zone;
        bool can_fire;
        int locks;  // after the frame
    };
    struct sample {
        int lock_time;
        std::vector<frame> frames;  // 100 ms each
    };
    // The rows fit a count that is compared before the frame's own 100 ms is added. With 300 ms
    // the fourth frame compares 300, which is not above 300, and the fifth compares 400 and locks.
    // With no lock time the first frame compares 0 and the second 100.
    const frame in{true, true, 0}, locked{true, true, 1}, out{false, true, 0}, held{true, false, 0};
    for (const sample &s : {
             // 300 ms: the lock comes once 400 ms in the zone have been counted.
             sample{300, {in, in, in, in, locked, locked}},
             // One frame outside, or unable to fire, starts the count again.
             sample{300, {in, in, in, out, in, in, in, in, locked}},
             sample{300, {in, in, in, held, in, in, in, in, locked}},
             // A lock is lost when the target leaves the zone.
             sample{300, {in, in, in, in, locked, out, in}},
             // No lock time: the lock comes on the second frame in the zone.
             sample{0, {in, locked, locked}},
         }) {
        SCOPED_TRACE(s.lock_time);
        self->special = lock_weapon(s.lock_time);
        self->lock_time = 0;
        self->targets = {game::target_entry{self, 0, 1000, 1}};
        for (size_t i = 0; i < s.frames.size(); ++i) {
            SCOPED_TRACE(i);
            self->targets[0].cos = s.frames[i].in_zone ? 1.0f : 0.0f;
            game::update_timed_lock(*self, 100, s.frames[i].can_fire);
            EXPECT_EQ(self->targets[0].locks, s.frames[i].locks);
        }
    }
}

TEST_F(targets_test, multi_locks_go_nearest_first_one_level_at_a_time)
{
    struct sample {
        int lock_time;
        int specials;
        std::vector<std::pair<int, int>> locks;  // of (near, far) after each frame of 100 ms
    };
    for (const sample &s : {
             // 100 ms frames against 150 ms: locks come in frames 2, 4, 5, 7, ...
             sample{150, 8, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 2}, {2, 2}, {2, 2}}},
             // Never more locks than specials left.
             sample{150, 3, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}}},
             sample{0, 8, {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {2, 2}}},
         }) {
        SCOPED_TRACE(testing::Message() << s.lock_time << " " << s.specials);
        auto near = place_plane(w, vec3{0, 1000, 1500});
        auto far = place_plane(w, vec3{0, 1000, 3000});
        auto outside = place_plane(w, vec3{0, 1000, 6000});
        self->special = lock_weapon(s.lock_time, 4);
        self->specials = s.specials;
        self->lock_time = 0;
        // Written nearest first, the order that decides who gets the next lock. The third lies
        // beyond the 5000 m lock range, so it must stay at 0 even when the others are served.
        self->targets = {game::target_entry{near, 0, 1500, 1}, game::target_entry{far, 0, 3000, 1},
                         game::target_entry{outside, 0, 6000, 1}};
        for (size_t i = 0; i < s.locks.size(); ++i) {
            SCOPED_TRACE(i);
            game::update_multi_lock(*self, 100, true);
            EXPECT_EQ(self->targets[0].locks, s.locks[i].first);
            EXPECT_EQ(self->targets[1].locks, s.locks[i].second);
            EXPECT_EQ(self->targets[2].locks, 0);
        }

        // Leaving the cone drops that target's locks; unable to fire, the count restarts.
        self->targets[1].cos = 0;
        game::update_multi_lock(*self, 100, true);
        EXPECT_EQ(self->targets[1].locks, 0);
        game::update_multi_lock(*self, 100, false);
        EXPECT_EQ(self->lock_time, 0);
        w.planes.resize(1);
    }
}

TEST_F(targets_test, a_short_press_of_change_target_swaps_the_first_two)
{
    auto a = place_plane(w, vec3{0, 1000, 1000});
    auto b = place_plane(w, vec3{0, 1000, 2000});
    struct sample {
        int held_frames;  // of 100 ms before the release
        bool special_selected;
        int lock_count;
        int entries;
        bool swapped;
        int first_locks;  // of the entry that was first, after the frame
    };
    // A press held for 400 ms still swaps, while 500 ms is already a long one. With a single entry
    // there is nothing to swap and its lock stays. A swap clears the lock of the target it moves
    // back, except in the last row, where the selected special can hold several locks.
    for (const sample s : {sample{1, false, 1, 2, true, 0}, sample{4, false, 1, 2, true, 0},
                           sample{5, false, 1, 2, false, 1}, sample{6, false, 1, 2, false, 1},
                           sample{1, false, 1, 1, false, 1}, sample{1, true, 1, 2, true, 0},
                           sample{1, true, 4, 2, true, 1}}) {
        SCOPED_TRACE(testing::Message() << s.held_frames << " " << s.special_selected << " " << s.lock_count << " "
                                        << s.entries);
        self->special_selected = s.special_selected;
        self->special.lock_count = s.lock_count;
        self->targets = {game::target_entry{a, 1, 1000, 1}, game::target_entry{b, 0, 2000, 1}};
        self->targets.resize(s.entries);
        self->change_target_time = 0;
        self->prev_controls.change_target = false;
        for (int i = 0; i < s.held_frames; ++i) {
            self->controls.change_target = true;
            game::update_target_switch(*self, 100);
            // Each frame's buttons become the previous ones, as between two real frames, so the
            // release below follows a pressed state.
            self->prev_controls = self->controls;
        }
        EXPECT_EQ(self->change_target_time, s.held_frames * 100);
        EXPECT_EQ(self->targets[0].target.lock(), a);  // holding changes nothing
        self->controls.change_target = false;
        game::update_target_switch(*self, 100);
        EXPECT_EQ(self->change_target_time, 0);
        EXPECT_EQ(self->targets[0].target.lock(), s.swapped ? b : a);
        // After a swap the entry that used to be first is at index 1.
        const auto &was_first = self->targets[s.swapped ? 1 : 0];
        EXPECT_EQ(was_first.locks, s.first_locks);
    }
}
